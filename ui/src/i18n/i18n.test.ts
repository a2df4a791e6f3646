import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fillPlaceholders } from './format';
import { TEXTS } from './tables';
import {
  displayName,
  getLang,
  keysOf,
  missingKeys,
  nativeStrings,
  onLangChange,
  RichText,
  setLang,
  startLanguage,
  t,
  translate,
  type LangSources,
} from './index';

function sources(stored: string | null | Error, preferred: readonly string[] | Error): LangSources {
  return {
    stored: () => {
      if (stored instanceof Error) throw stored;
      return stored;
    },
    preferred: () => {
      if (preferred instanceof Error) throw preferred;
      return preferred;
    },
  };
}

describe('starting language', () => {
  it.each([
    ['a stored known code wins over the browser', 'de', ['fr-FR'], 'de'],
    ['a stored unknown code is ignored', 'xx', ['pt-BR'], 'pt'],
    ['a region subtag is dropped', null, ['pt-BR'], 'pt'],
    ['an underscore separates the subtag too', null, ['ja_JP'], 'ja'],
    ['tags are compared in lower case', null, ['EN-gb'], 'en'],
    ['Hong Kong traditional script gives zh-TW', null, ['zh-Hant-HK'], 'zh-TW'],
    ['Taiwan gives zh-TW', null, ['zh-TW'], 'zh-TW'],
    ['Macau gives zh-TW', null, ['zh_mo'], 'zh-TW'],
    ['plain zh gives zh-CN', null, ['zh'], 'zh-CN'],
    ['simplified script gives zh-CN', null, ['zh-Hans-SG'], 'zh-CN'],
    ['an unsupported language gives English', null, ['sv'], 'en'],
    ['the first supported of several wins', null, ['sv-SE', 'fr-CA', 'de'], 'fr'],
    ['no browser language gives English', null, [], 'en'],
    ['unreadable storage falls through to the browser', new Error('denied'), ['ko-KR'], 'ko'],
    ['unreadable browser languages give English', 'xx', new Error('denied'), 'en'],
  ] as const)('%s', (_name, stored, preferred, expected) => {
    expect(startLanguage(sources(stored, preferred))).toBe(expected);
  });
});

describe('placeholders', () => {
  it.each([
    ['filled with a number', 'remote.agoSec', { n: 5 }, '5 s ago'],
    ['zero is a value', 'remote.agoSec', { n: 0 }, '0 s ago'],
    ['kept without parameters', 'remote.agoSec', undefined, '{n} s ago'],
    ['kept for null', 'remote.agoSec', { n: null }, '{n} s ago'],
    ['kept for undefined', 'remote.agoSec', { n: undefined }, '{n} s ago'],
    ['kept when missing, others filled', 'backup.counters', { held: 3 }, 'Held back (sent by another machine): 3 · sent on takeover: {replayed}'],
    ['extra parameters are ignored', 'backup.syncOk', { name: 'B', error: 'x' }, 'Show: same as B ✓'],
    [
      'a repeated placeholder is filled everywhere',
      'midirec.logBpmNoOut',
      { name: 'Pad 1', host: '10.0.0.2', port: 7000 },
      'OrvBPM · Pad 1: sends to 10.0.0.2:7000 — Orvalis has no OSC output there, so its cue plays to the outputs that are on. Add an OSC output 10.0.0.2:7000 to play it back there.',
    ],
    [
      'a value that looks like a placeholder is not expanded again',
      'backup.syncError',
      { name: '{error}', error: 'timed out' },
      'Show: could not receive from {error} — timed out',
    ],
  ] as const)('%s', (_name, key, params, expected) => {
    expect(translate('en', key, params)).toBe(expected);
  });

  it('takes only the caller’s own members, never inherited ones', () => {
    expect(fillPlaceholders('{constructor} {toString} {__proto__}', {})).toBe('{constructor} {toString} {__proto__}');
    expect(fillPlaceholders('{__proto__}', JSON.parse('{"__proto__": "own"}'))).toBe('own');
  });
});

describe('plural forms', () => {
  it.each([
    ['English one', 'en', 'store.cutCues', { n: 1 }, 'Cut 1 cue'],
    ['English zero takes "other"', 'en', 'store.cutCues', { n: 0 }, 'Cut 0 cues'],
    ['English many', 'en', 'store.cutCues', { n: 12 }, 'Cut 12 cues'],
    ['French zero takes "one"', 'fr', 'store.cutCues', { n: 0 }, '0 cue coupée'],
    ['French two', 'fr', 'store.cutCues', { n: 2 }, '2 cues coupées'],
    ['a language of one form', 'ja', 'store.cutCues', { n: 1 }, 'キュー 1 個を切り取りました'],
    [
      'two counts in one text, each by its own number',
      'en',
      'files.deleteFolderMessage',
      { name: 'Intro', cues: 1, clips: 3 },
      'Delete the folder “Intro” with its 1 cue and 3 clips? You can undo this with Ctrl+Z.',
    ],
    [
      'a German verb agrees with its count',
      'de',
      'midirec.cleanAsk',
      { n: 1 },
      '1 Clip wurde doppelt aufgenommen. Die Duplikate entfernen?',
    ],
    ['a count given as text', 'en', 'store.cutCues', { n: '1' }, 'Cut 1 cue'],
    ['a count that is no number takes "other"', 'en', 'store.cutCues', { n: 'some' }, 'Cut some cues'],
  ] as const)('%s', (_name, lang, key, params, expected) => {
    expect(translate(lang, key, params)).toBe(expected);
  });

  it('leaves a block whose count is missing as it is, and fills the rest', () => {
    expect(translate('en', 'files.deleteFolderMessage', { name: 'A', cues: 2 })).toBe(
      'Delete the folder “A” with its 2 cues and {clips, plural, one {# clip} other {# clips}}? You can undo this with Ctrl+Z.',
    );
  });

  it('takes an exact form before the category, and fills placeholders inside a form once', () => {
    const text = 'Cue {name}: {n, plural, =0 {nothing sent} one {# message to {host}} other {# messages to {host}}}';
    const english = (count: number) => (count === 1 ? 'one' : 'other');
    expect(fillPlaceholders(text, { name: 'A', n: 0, host: 'h' }, english)).toBe('Cue A: nothing sent');
    expect(fillPlaceholders(text, { name: 'A', n: 1, host: '{n}' }, english)).toBe('Cue A: 1 message to {n}');
    expect(fillPlaceholders(text, { name: '#', n: 7, host: 'h' }, english)).toBe('Cue #: 7 messages to h');
  });

  it('uses the rules of the language the text is written in, when it falls back to English', () => {
    const table = TEXTS.get('fr') as Map<string, string>;
    const kept = table.get('store.cutCues') ?? '';
    table.delete('store.cutCues');
    try {
      // French would call 0 "one"; the English text keeps English rules.
      expect(translate('fr', 'store.cutCues', { n: 0 })).toBe('Cut 0 cues');
    } finally {
      table.set('store.cutCues', kept);
    }
  });
});

describe('lookup', () => {
  it.each([
    ['without the key', undefined],
    ['with an empty text for it', ''],
  ])('falls back to English for a language %s', (_case, text) => {
    // Every shipped table is complete, so the gap is made in one of them and put back after.
    const table = TEXTS.get('vi') as Map<string, string>;
    const kept = table.get('menu.file') ?? '';
    if (text === undefined) table.delete('menu.file');
    else table.set('menu.file', text);
    try {
      expect(translate('vi', 'menu.file')).toBe('File');
    } finally {
      table.set('menu.file', kept);
    }
  });

  it('falls back to English for an unknown language', () => {
    expect(translate('xx', 'menu.file')).toBe('File');
  });

  it.each(['errors.noSuchKey', 'toString', '__proto__', 'constructor'])(
    'gives the key itself for %s and records it as missing',
    (key) => {
      expect(t(key)).toBe(key);
      expect(missingKeys()).toContain(key);
    },
  );

  it('lists the English keys in namespace order and nothing for an unknown code', () => {
    const keys = keysOf('en');
    expect(keys[0]).toBe('app.uiRestartedTitle');
    expect(keys[keys.length - 1]).toBe('webRemote.viewTimeline');
    expect(keysOf('xx')).toEqual([]);
    expect(keysOf('__proto__')).toEqual([]);
  });

  it('shows an empty or default name in the current language and keeps a name of the user', () => {
    expect(displayName('', 'store.untitledProject')).toBe('Untitled');
    expect(displayName('Untitled', 'store.untitledProject')).toBe('Untitled');
    expect(displayName('Main stage', 'store.untitledProject')).toBe('Main stage');
  });
});

describe('switching the language', () => {
  let stored: Map<string, string>;
  let setItem: (key: string, value: string) => void;

  beforeEach(() => {
    stored = new Map();
    setItem = (key, value) => void stored.set(key, value);
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => stored.get(key) ?? null,
      setItem: (key: string, value: string) => setItem(key, value),
    });
    vi.stubGlobal('document', { documentElement: { lang: 'en' } });
    // Whatever the machine's own language, every case starts from English.
    setLang('en');
    stored.clear();
  });

  afterEach(() => {
    setLang('en');
    vi.unstubAllGlobals();
  });

  it('stores the code, marks the document and tells every listener once', () => {
    const heard: string[] = [];
    const stop = onLangChange((code) => heard.push(code));
    setLang('de');
    stop();
    expect(getLang()).toBe('de');
    expect(stored.get('orvl.lang')).toBe('de');
    expect(document.documentElement.lang).toBe('de');
    expect(heard).toEqual(['de']);
  });

  it('does nothing for the current code or an unknown one', () => {
    const listener = vi.fn();
    const stop = onLangChange(listener);
    setLang('en');
    setLang('xx');
    setLang('DE');
    stop();
    expect(listener).not.toHaveBeenCalled();
    expect(stored.size).toBe(0);
    expect(getLang()).toBe('en');
  });

  it('switches even when storage refuses, and a failing listener does not stop the others', () => {
    setItem = () => {
      throw new Error('quota');
    };
    const heard: string[] = [];
    const stopFailing = onLangChange(() => {
      throw new Error('listener fault');
    });
    const stopHearing = onLangChange((code) => heard.push(code));
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    setLang('fr');
    stopFailing();
    stopHearing();
    quiet.mockRestore();
    expect(getLang()).toBe('fr');
    expect(heard).toEqual(['fr']);
  });

  it('stops calling a listener once it is removed', () => {
    const listener = vi.fn();
    onLangChange(listener)();
    setLang('it');
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('native texts', () => {
  it('hands over exactly the native keys, each in the current language', () => {
    const strings = nativeStrings();
    expect(Object.keys(strings)).toHaveLength(20);
    expect(Object.keys(strings).every((key) => key.startsWith('native.'))).toBe(true);
    expect(strings['native.quitNow']).toBe('Quit');
    expect(nativeStrings((key) => `fr:${key}`)['native.cancel']).toBe('fr:native.cancel');
  });
});

describe('RichText', () => {
  const render = (text: string | null, props: Record<string, unknown> = {}) =>
    renderToStaticMarkup(createElement(RichText, { text, ...props }));

  it.each([
    ['a bold passage', 'Press **Test** now', '<span>Press <b>Test</b> now</span>'],
    ['several bold passages', '**a** and **b**', '<span><b>a</b> and <b>b</b></span>'],
    ['a lone mark makes the rest of the line bold', 'port **7000 and more', '<span>port <b>7000 and more</b></span>'],
    ['line breaks', 'one\ntwo\r\nthree', '<span>one<br/>two<br/>three</span>'],
    ['an empty line keeps its break', 'a\n\nb', '<span>a<br/><br/>b</span>'],
    ['bold stays within its line', '**a\nb**', '<span><b>a</b><br/>b</span>'],
    ['marks alone show nothing', '****', '<span></span>'],
    ['no text', null, '<span></span>'],
    [
      'markup inside outside text stays text',
      'Layer "<b>1</b>" & <img src=x onerror=alert(1)>',
      '<span>Layer &quot;&lt;b&gt;1&lt;/b&gt;&quot; &amp; &lt;img src=x onerror=alert(1)&gt;</span>',
    ],
    [
      'markup inside a bold passage stays text',
      'host **<script>x</script>**',
      '<span>host <b>&lt;script&gt;x&lt;/script&gt;</b></span>',
    ],
  ])('%s', (_name, text, html) => {
    expect(render(text)).toBe(html);
  });

  it('renders the element kind and properties it is given', () => {
    expect(render('a **b**', { as: 'p', className: 'hint', title: 'x' })).toBe(
      '<p class="hint" title="x">a <b>b</b></p>',
    );
  });
});
