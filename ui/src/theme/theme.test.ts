import { describe, expect, it, vi } from 'vitest';
import {
  accentPrePaintScript,
  accentProperties,
  applyTheme,
  loadTheme,
  prePaintAccent,
  saveTheme,
  shade,
  THEME_PRESETS,
  themeColors,
  themeFromStored,
} from '.';

describe('shade', () => {
  it.each([
    ['#808080', 0.35, '#acacac'],
    ['#808080', -0.18, '#696969'],
    ['#808080', -0.4, '#4d4d4d'],
    ['#336699', 0.35, '#7a9cbd'],
    ['#336699', -0.18, '#2a547d'],
    ['#336699', -0.4, '#1f3d5c'],
    ['#000000', 1, '#ffffff'],
    ['#ffffff', -1, '#000000'],
    ['#ffffff', 0.35, '#ffffff'],
    ['#000000', -0.4, '#000000'],
    ['#369', 0.35, '#7a9cbd'],
    ['#ABCDEF', 0, '#abcdef'],
  ])('%s by %s gives %s', (colour, amount, expected) => {
    expect(shade(colour, amount)).toBe(expected);
  });

  it('leaves a text that is no colour as it is', () => {
    expect(shade('var(--orange)', 0.35)).toBe('var(--orange)');
  });
});

describe('themeColors', () => {
  it('derives the custom shades, halves rounding up', () => {
    expect(themeColors('custom', '#336699')).toEqual({
      base: '#336699',
      hi: '#7a9cbd', // 122, 156, 189
      lo: '#2a547d', // 42, 84, 125
      deep: '#1f3d5c', // 31, 61, 92
      swatch: '#336699',
    });
  });

  it.each([
    ['a preset', 'green', '#000000', '#27e36a'],
    ['an unknown id', 'mauve', '#123456', '#4d8bff'],
    ['custom without a colour', 'custom', undefined, '#4d8bff'],
    ['custom with a broken colour', 'custom', '#12345', '#4d8bff'],
    ['a three-digit custom colour', 'custom', '#fA0', '#ffaa00'],
  ])('%s', (_name, id, custom, base) => {
    expect(themeColors(id, custom).base).toBe(base);
  });

  it('gives every preset its own table row', () => {
    for (const preset of THEME_PRESETS) {
      const { base, hi, lo, deep } = preset;
      expect(themeColors(preset.id, '#000000')).toEqual({ base, hi, lo, deep, swatch: base });
    }
  });
});

describe('accent properties', () => {
  it('writes the channel lists without blanks', () => {
    expect(accentProperties(themeColors('custom', '#808080'))).toEqual({
      '--orange': '#808080',
      '--orange-hi': '#acacac',
      '--orange-lo': '#696969',
      '--orange-deep': '#4d4d4d',
      '--orange-glow': 'rgba(128,128,128,0.55)',
      '--accent-rgb': '128,128,128',
    });
  });

  it('applyTheme sets all six on the root', () => {
    const set = new Map<string, string>();
    applyTheme('cyan', '#ff2e2e', { style: { setProperty: (name: string, value: string | null) => void set.set(name, value ?? '') } });
    expect(Object.fromEntries(set)).toEqual(accentProperties(themeColors('cyan', null)));
  });
});

const BLUE = accentProperties(themeColors('blue', null));

// The stored texts both the pre-paint step and the application must read alike.
const STORED: Array<[string, string | null, Record<string, string> | null, { id: string; custom: string }]> = [
  ['absent', null, BLUE, { id: 'blue', custom: '#ff2e2e' }],
  ['a preset', '{"id":"pink","custom":"#123456"}', accentProperties(themeColors('pink', null)), { id: 'pink', custom: '#123456' }],
  ['custom #808080', '{"id":"custom","custom":"#808080"}', accentProperties(themeColors('custom', '#808080')), { id: 'custom', custom: '#808080' }],
  ['custom in capitals', '{"id":"custom","custom":"#33669A"}', accentProperties(themeColors('custom', '#33669a')), { id: 'custom', custom: '#33669a' }],
  ['custom without a colour', '{"id":"custom"}', BLUE, { id: 'blue', custom: '#ff2e2e' }],
  ['custom with a three-digit colour', '{"id":"custom","custom":"#369"}', BLUE, { id: 'blue', custom: '#ff2e2e' }],
  ['an unknown id', '{"id":"constructor"}', BLUE, { id: 'blue', custom: '#ff2e2e' }],
  ['an array', '[1,2]', BLUE, { id: 'blue', custom: '#ff2e2e' }],
  ['not JSON', '{id: blue', null, { id: 'blue', custom: '#ff2e2e' }],
  ['JSON null', 'null', null, { id: 'blue', custom: '#ff2e2e' }],
];

describe('stored theme', () => {
  it.each(STORED)('%s', (_name, text, prePaint, app) => {
    expect(prePaintAccent(text)).toEqual(prePaint);
    expect(themeFromStored(text)).toEqual(app);
    // Where the pre-paint step sets colours, the application applies the same ones.
    if (prePaint) expect(accentProperties(themeColors(app.id, app.custom))).toEqual(prePaint);
  });

  it('loadTheme falls back to the defaults when storage fails', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(loadTheme(broken)).toEqual({ id: 'blue', custom: '#ff2e2e' });
    expect(loadTheme(null)).toEqual({ id: 'blue', custom: '#ff2e2e' });
    expect(() => saveTheme('red', '#ff2e2e', broken)).not.toThrow();
  });

  it('saveTheme and loadTheme round-trip', () => {
    const data = new Map<string, string>();
    const storage = { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
    saveTheme('custom', '#336699', storage);
    expect(JSON.parse(data.get('orvl.theme')!)).toEqual({ id: 'custom', custom: '#336699' });
    expect(loadTheme(storage)).toEqual({ id: 'custom', custom: '#336699' });
  });
});

interface PrePaintPage {
  localStorage: { getItem(key: string): string | null };
  document: { documentElement: { style: { setProperty(name: string, value: string): void } } };
}

/**
 * Runs the page script text with the page's `localStorage` and `document` given as the names it
 * uses; everything else it needs (JSON, Math, parseInt) is the language's own.
 */
function runScript(source: string, page: PrePaintPage): void {
  new Function('localStorage', 'document', source)(page.localStorage, page.document);
}

/** Runs a pre-paint script against a stored text; the properties it set, or null for none. */
function runPrePaint(source: string, stored: string | null): Record<string, string> | null {
  const set: Record<string, string> = {};
  runScript(source, {
    localStorage: { getItem: (key: string) => (key === 'orvl.theme' ? stored : null) },
    document: {
      documentElement: { style: { setProperty: (name: string, value: string) => void (set[name] = value) } },
    },
  });
  return Object.keys(set).length ? set : null;
}

describe('pre-paint script', () => {
  it.each(STORED)('agrees with the module for %s', (_name, text, prePaint) => {
    expect(runPrePaint(accentPrePaintScript(), text)).toEqual(prePaint);
  });

  it('leaves the defaults when storage cannot be read', () => {
    const set = vi.fn();
    const page: PrePaintPage = {
      localStorage: {
        getItem: () => {
          throw new Error('denied');
        },
      },
      document: { documentElement: { style: { setProperty: set } } },
    };
    expect(() => runScript(accentPrePaintScript(), page)).not.toThrow();
    expect(set).not.toHaveBeenCalled();
  });
});
