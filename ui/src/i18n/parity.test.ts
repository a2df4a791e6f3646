// Every translated table against English, strictly: the same keys, no empty text, the same
// placeholders, bold marks and line breaks, no text left in English, the product names and field
// terms kept as they are, each Chinese table in its own script, and the plural forms each
// language needs wherever a text counts something. A language that fails here
// would show an English or broken text somewhere in front of an operator.
import { describe, expect, it } from 'vitest';
import { otherForms, pluralBlocks } from './format';
import { LANGUAGES, type LangCode } from './languages';
import { ENGLISH, TEXTS } from './tables';

const TRANSLATED = LANGUAGES.map((language) => language.code).filter(
  (code): code is Exclude<LangCode, 'en'> => code !== 'en',
);

/**
 * Keys whose English text is only a product name, a device, an abbreviation, a letter, a unit
 * or a format, so every language may write it the same. The three cue modes are the program's
 * own names: the REC bar, the clip badge and the recorded-OSC notes show them as they are.
 */
const SAME_AS_ENGLISH_ALLOWED: ReadonlySet<string> = new Set([
  'backup.modeLtc',
  'counters.nudgeSeconds',
  'dialogs.ok',
  'dialogs.yes',
  'follow.gotLen',
  'inspector.modeFloat',
  'inspector.modePiano',
  'inspector.modeTrigger',
  'ltc.logError',
  'midirec.addLane',
  'mini.button',
  'music.addFailedMsg',
  'music.sizeMb',
  'music.sortAz',
  'native.unresponsiveTitle',
  'recosc.title',
  'remote.copied',
  'remote.devAndroid',
  'remote.devIpad',
  'remote.devIphone',
  'remote.devLinux',
  'remote.devMac',
  'remote.devWindows',
  'remote.kindWifi',
  'timeline.addAudioTrackShort',
  'timeline.addMusicFailedMsg',
  'timeline.addVideoTrackShort',
  'touchosc.menu',
  'touchosc.title',
]);

/**
 * Per language, keys whose English text is a word that language writes the same way (a loan
 * word its operators use, a colour, "Port"), checked by a reader of that language.
 */
const SAME_WORD_IN: Readonly<Partial<Record<LangCode, readonly string[]>>> = {
  de: ['cueList.addCue', 'midirec.padAuto', 'osc.port', 'remote.portLabel', 'theme.presetMagenta'],
  fr: [
    'cueList.addCue',
    'follow.label',
    'midirec.followBtn',
    'midirec.padAuto',
    'notes.count',
    'notes.open',
    'osc.port',
    'recosc.points',
    'remote.portLabel',
    'theme.presetMagenta',
    'theme.presetViolet',
    'titlebar.padTip',
    'webRemote.pause',
  ],
  es: [
    'cueList.addCue',
    'inspector.color',
    'ltc.error',
    'midirec.padAuto',
    'theme.presetMagenta',
    'timeline.stats',
    'titlebar.padTip',
  ],
  it: [
    'app.panelMenu',
    'app.panelTimeline',
    'app.remoteClipFallback',
    'app.remoteCueFallback',
    'backup.badgeStandby',
    'backup.roleBackup1',
    'backup.roleBackup2',
    'backup.title',
    'cueList.addCue',
    'cueList.offset',
    'follow.label',
    'menu.file',
    'menu.shortcutsHeadFile',
    'menu.shortcutsHeadTimeline',
    'midirec.followBtn',
    'midirec.padAuto',
    'osc.host',
    'remote.devOther',
    'remote.kindEthernet',
    'theme.presetMagenta',
    'timeline.heading',
    'toolbar.offset',
    'webRemote.offset',
    'webRemote.viewTimeline',
  ],
  pt: [
    'app.panelMenu',
    'app.remoteCueFallback',
    'cueList.addCue',
    'midirec.padAuto',
    'theme.presetMagenta',
    'titlebar.padTip',
  ],
  'zh-TW': ['cueList.addCue'],
};

function sameAllowed(code: LangCode, key: string): boolean {
  return SAME_AS_ENGLISH_ALLOWED.has(key) || (SAME_WORD_IN[code]?.includes(key) ?? false);
}

/** Names every language writes as English does, wherever the English text has them. */
const KEPT_NAMES = [
  'Orvalis',
  'ORVALIS',
  'Resolume',
  'Arena',
  'Avenue',
  'TouchOSC',
  'OrvBPM',
  'Orv PadLight',
  'OSC',
  'MIDI',
  'LTC',
  'SMPTE',
  'FPS',
  'REC',
];

// Characters that exist in one Chinese script only, among those this interface's words use.
const SIMPLIFIED_ONLY = [
  ...'这们个为时从开关设输录显选择删项网络连线号帧频码钮键滚轮缩复贴错误败声乐轨编辑动态请让认确间点击画报备览档应标题储务机实际总数据长队闭启隐帮还没过处来样对话单',
];
const TRADITIONAL_ONLY = [
  ...'這們個為時從開關設輸錄顯選擇刪項網絡連線號幀頻碼鈕鍵滾輪縮複貼錯誤敗聲樂軌編輯動態請讓認確間點擊畫報備覽檔應標題儲務機實際總數據長隊閉啟隱幫還沒過處來樣對話單',
];

const CJK = /[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af\uff00-\uffef]/;

/** The parameters a text uses: its {placeholders}, those in its plural forms, and its counts. */
function placeholders(text: string): string {
  const counts = (pluralBlocks(text) ?? []).map((block) => block.name);
  const named = Array.from(otherForms(text).matchAll(/\{(\w+)\}/g), (match) => match[1]);
  return [...new Set([...named, ...counts])].sort().join();
}

const categoriesOf = new Map<LangCode, { known: ReadonlySet<string>; needed: ReadonlySet<string> }>();

/**
 * The categories a language has, and those a count of this interface (0 to 1,000) takes in it;
 * worked out once per language.
 */
function pluralCategories(code: LangCode): { known: ReadonlySet<string>; needed: ReadonlySet<string> } {
  let found = categoriesOf.get(code);
  if (!found) {
    const rules = new Intl.PluralRules(code);
    const needed = new Set<string>(['other']);
    for (let count = 0; count <= 1000; count += 1) needed.add(rules.select(count));
    found = { known: new Set(rules.resolvedOptions().pluralCategories), needed };
    categoriesOf.set(code, found);
  }
  return found;
}

/**
 * The plural faults of a text: a malformed block, a category the language does not have, a
 * category a count needs that has no form, and a count English gives forms for written without
 * them where the language has more than one form.
 */
function pluralFaults(code: LangCode, key: string, english: string, text: string): string[] {
  const blocks = pluralBlocks(text);
  if (blocks === null) return [`${key}: a plural block is not well formed or has no "other" form`];
  const faults: string[] = [];
  const { known, needed } = pluralCategories(code);
  for (const block of blocks) {
    for (const category of block.forms.keys()) {
      if (!category.startsWith('=') && !known.has(category)) {
        faults.push(`${key}: {${block.name}} has a form "${category}" that ${code} does not use`);
      }
    }
    const lacking = [...needed].filter((category) => !block.forms.has(category));
    if (lacking.length > 0) faults.push(`${key}: {${block.name}} lacks the form(s) ${lacking.join(', ')}`);
  }
  if (needed.size > 1) {
    const counted = new Set(blocks.map((block) => block.name));
    for (const block of pluralBlocks(english) ?? []) {
      if (!counted.has(block.name)) faults.push(`${key}: {${block.name}} counts without plural forms`);
    }
  }
  return faults;
}

/** A plural written by hand ("cue(s)", "canal(es)") where the forms belong in a plural block. */
const HAND_PLURAL = /\p{L}\((?:s|es|is|x|e|en|n|ns)\)/u;

function count(text: string, mark: string): number {
  return text.split(mark).length - 1;
}

function hasName(text: string, name: string): boolean {
  const escaped = name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`(?<![A-Za-z])${escaped}(?![A-Za-z])`).test(text);
}

function tableOf(code: LangCode): ReadonlyMap<string, string> {
  const table = TEXTS.get(code);
  if (!table) throw new Error(`no table for ${code}`);
  return table;
}

/** The faults of one translated text against its English text, one line each. */
function textFaults(code: LangCode, key: string, english: string, text: string | undefined): string[] {
  if (text === undefined) return [`${key}: missing`];
  const faults: string[] = [];
  if (text.trim() === '') faults.push(`${key}: empty`);
  if (placeholders(text) !== placeholders(english)) {
    faults.push(`${key}: placeholders {${placeholders(text)}} instead of {${placeholders(english)}}`);
  }
  const [shown, shownEnglish] = [otherForms(text), otherForms(english)];
  if (count(shown, '**') !== count(shownEnglish, '**')) faults.push(`${key}: ${count(text, '**')} "**" marks`);
  if (count(shown, '\n') !== count(shownEnglish, '\n')) faults.push(`${key}: ${count(text, '\n')} line breaks`);
  faults.push(...pluralFaults(code, key, english, text));
  if (HAND_PLURAL.test(text)) faults.push(`${key}: a plural written by hand`);
  if (text === english && !sameAllowed(code, key)) faults.push(`${key}: left in English`);
  for (const name of KEPT_NAMES) {
    if (hasName(english, name) && !hasName(text, name)) faults.push(`${key}: lost "${name}"`);
  }
  return faults;
}

/** The faults of one language's table, one line each. */
function faultsOf(code: LangCode): string[] {
  const table = tableOf(code);
  const extra = [...table.keys()].filter((key) => !ENGLISH.has(key)).map((key) => `${key}: not an English key`);
  return [...extra, ...[...ENGLISH].flatMap(([key, english]) => textFaults(code, key, english, table.get(key)))];
}

describe('the English table', () => {
  it('writes each count with plural forms, not by hand, and every block well formed', () => {
    const faults = [...ENGLISH].flatMap(([key, text]) => [
      ...(HAND_PLURAL.test(text) ? [`${key}: a plural written by hand`] : []),
      ...pluralFaults('en', key, text, text),
    ]);
    expect(faults).toEqual([]);
  });
});

describe('translated tables', () => {
  it.each(TRANSLATED)('%s has every English key, each complete', (code) => {
    expect(faultsOf(code)).toEqual([]);
  });

  it.each(['ja', 'ko', 'zh-CN', 'zh-TW'] as const)('%s writes no sentence in Latin letters only', (code) => {
    const latin = [...tableOf(code)].filter(([key, text]) => {
      if (sameAllowed(code, key) || CJK.test(text)) return false;
      let rest = text.replace(/\{\w+\}/g, ' ');
      for (const name of KEPT_NAMES) rest = rest.split(name).join(' ');
      // A lower-case word beside another word is a sentence; a lone capitalised term is a label.
      return /[a-z]{2,}\W+[A-Za-z]{2,}|[A-Za-z]{2,}\W+[a-z]{2,}/.test(rest);
    });
    expect(latin.map(([key, text]) => `${key}: ${text}`)).toEqual([]);
  });

  it.each([
    ['zh-TW', SIMPLIFIED_ONLY],
    ['zh-CN', TRADITIONAL_ONLY],
  ] as const)('%s uses none of the other script’s characters', (code, foreign) => {
    const mixed = [...tableOf(code)].flatMap(([key, text]) => {
      const found = foreign.filter((character) => text.includes(character));
      return found.length > 0 ? [`${key}: ${found.join('')}`] : [];
    });
    expect(mixed).toEqual([]);
  });
});

describe('the check itself', () => {
  // A checker that never fails proves nothing: each rule is shown to catch its fault here.
  it.each([
    ['a missing placeholder', 'remote.agoSec', 'vor Sekunden', 'placeholders'],
    ['a translated placeholder', 'remote.agoSec', 'vor {anzahl} s', 'placeholders'],
    ['an unpaired bold mark', 'native.winStep1', 'Laden Sie das Programm **herunter.', '"**" marks'],
    ['a lost line break', 'native.unresponsiveMessage', 'Keine Antwort. Beenden?', 'line breaks'],
    ['text left in English', 'toolbar.pause', 'Pause (Space)', 'left in English'],
    ['a lost product name', 'native.unresponsiveTitle', 'Programm', 'lost "Orvalis"'],
    ['a missing text', 'toolbar.pause', undefined, 'missing'],
    ['a count without plural forms', 'store.cutCues', '{n} Cues ausgeschnitten', '{n} counts without plural forms'],
    ['a missing singular form', 'store.cutCues', '{n, plural, other {# Cues}} ausgeschnitten', 'lacks the form(s) one'],
    ['a form the language lacks', 'store.cutCues', '{n, plural, one {# Cue} few {# Cues} other {# Cues}}', '"few" that de'],
    ['a block without "other"', 'store.cutCues', '{n, plural, one {# Cue}} ausgeschnitten', 'not well formed'],
    ['an unclosed block', 'store.cutCues', '{n, plural, one {# Cue} other {# Cues} ausgeschnitten', 'not well formed'],
    ['a plural by hand', 'store.cutCues', '{n, plural, one {# Cue} other {# Cue(s)}} ausgeschnitten', 'by hand'],
    ['a count renamed in a form', 'store.cutCues', '{m, plural, one {# Cue} other {# Cues}} ausgeschnitten', 'placeholders'],
  ])('notices %s', (_fault, key, text, expected) => {
    expect(textFaults('de', key, ENGLISH.get(key) ?? '', text).join()).toContain(expected);
  });

  it('asks each language for the forms its counts take, and no more', () => {
    const english = ENGLISH.get('store.cutCues') ?? '';
    // French counts 0 and 1 alike ("one"); "many" is for millions, which no count here reaches.
    expect(textFaults('fr', 'store.cutCues', english, '{n, plural, one {# cue coupée} other {# cues coupées}}')).toEqual([]);
    expect(textFaults('fr', 'store.cutCues', english, '{n, plural, other {# cues coupées}}').join()).toContain('lacks');
    // Languages with one form may write the count plainly, or as a block with "other" alone.
    expect(textFaults('ja', 'store.cutCues', english, 'キュー {n} 個を切り取りました')).toEqual([]);
    expect(textFaults('ja', 'store.cutCues', english, '{n, plural, other {キュー # 個}}を切り取りました')).toEqual([]);
    expect(textFaults('ja', 'store.cutCues', english, '{n, plural, one {キュー} other {キュー # 個}}').join()).toContain(
      '"one" that ja',
    );
  });

  it('lets an abbreviation stay as in English everywhere, and a shared word only where it is one', () => {
    expect(textFaults('ja', 'dialogs.ok', 'OK', 'OK')).toEqual([]);
    expect(textFaults('de', 'osc.port', 'Port', 'Port')).toEqual([]);
    expect(textFaults('ja', 'osc.port', 'Port', 'Port')).toEqual(['osc.port: left in English']);
  });

  it('does not take a product name inside a longer word for the name', () => {
    expect(hasName('● LTC RECEIVER ON', 'REC')).toBe(false);
    expect(hasName('TouchOSC', 'OSC')).toBe(false);
    expect(hasName('OSCポート', 'OSC')).toBe(true);
    expect(hasName('MIDI-Port', 'MIDI')).toBe(true);
  });
});
