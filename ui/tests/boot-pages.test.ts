// The pre-paint scripts of index.html and mini.html, run as the pages run them (after the build
// has put the accent step in), in a fake document, against the theme module's own answers.
import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { inlineScripts, withPrePaintAccent } from '../src/boot/pageScripts';
import { accentProperties, themeColors, THEME_PRESETS } from '../src/theme/palette';

const page = (name: string) => withPrePaintAccent(readFileSync(new URL(`../${name}`, import.meta.url), 'utf8'));
const MAIN = inlineScripts(page('index.html'));
const MINI = inlineScripts(page('mini.html'));

/** Runs `scripts` against a fresh fake page whose storage holds `stored`. */
function runOn(scripts: string[], stored: Record<string, string>) {
  const attributes: Record<string, string> = {};
  const properties: Record<string, string> = {};
  const documentElement = {
    setAttribute: (name: string, value: string) => void (attributes[name] = value),
    style: { setProperty: (name: string, value: string) => void (properties[name] = value) },
  };
  const localStorage = { getItem: (key: string) => (key in stored ? stored[key] : null) };
  const window: Record<string, unknown> = { localStorage };
  const context = { window, document: { documentElement }, localStorage };
  for (const script of scripts) runInNewContext(script, context);
  return { attributes, properties, window };
}

const themeOf = (value: unknown) => ({ 'orvl.theme': JSON.stringify(value) });

describe('pre-paint scripts', () => {
  it('index.html has the re-render counter, the dark skin and the accent step, in that order', () => {
    expect(MAIN).toHaveLength(3);
    expect(MAIN[0]).toContain('__REACT_DEVTOOLS_GLOBAL_HOOK__');
    expect(MAIN[1].trim()).toBe("document.documentElement.setAttribute('data-mode', 'dark');");
    expect(MAIN[2]).toContain('orvl.theme');
  });

  it('mini.html runs the same dark skin and accent steps, so the policy allows both by one hash', () => {
    expect(MINI).toEqual([MAIN[1], MAIN[2]]);
  });

  const cases: Array<[string, Record<string, string>, Record<string, string> | null]> = [
    ['nothing stored', {}, accentProperties(themeColors('blue', null))],
    ['custom #808080', themeOf({ id: 'custom', custom: '#808080' }), accentProperties(themeColors('custom', '#808080'))],
    ['custom #336699', themeOf({ id: 'custom', custom: '#336699' }), accentProperties(themeColors('custom', '#336699'))],
    ['custom in capitals', themeOf({ id: 'custom', custom: '#33AA99' }), accentProperties(themeColors('custom', '#33aa99'))],
    ['custom without a colour', themeOf({ id: 'custom' }), accentProperties(themeColors('blue', null))],
    ['an unknown id', themeOf({ id: 'teal' }), accentProperties(themeColors('blue', null))],
    ['a name of Object.prototype', themeOf({ id: 'constructor' }), accentProperties(themeColors('blue', null))],
    ['text that is not JSON', { 'orvl.theme': '{id: red' }, null],
    ['JSON that is not an object', { 'orvl.theme': 'null' }, null],
    ...THEME_PRESETS.map(
      (p): [string, Record<string, string>, Record<string, string>] => [
        `preset ${p.id}`,
        themeOf({ id: p.id, custom: '#123456' }),
        accentProperties(themeColors(p.id, null)),
      ],
    ),
  ];
  it.each(cases)('%s: the first paint has the theme module’s accent', (_name, stored, expected) => {
    for (const scripts of [MAIN, MINI]) {
      const { attributes, properties } = runOn(scripts, stored);
      expect(attributes['data-mode']).toBe('dark');
      expect(properties).toEqual(expected ?? {});
    }
  });

  it('a custom #808080 and channels 51, 102, 153 give the documented shades', () => {
    expect(runOn(MAIN, themeOf({ id: 'custom', custom: '#808080' })).properties).toEqual({
      '--orange': '#808080',
      '--orange-hi': '#acacac',
      '--orange-lo': '#696969',
      '--orange-deep': '#4d4d4d',
      '--orange-glow': 'rgba(128,128,128,0.55)',
      '--accent-rgb': '128,128,128',
    });
    expect(runOn(MAIN, themeOf({ id: 'custom', custom: '#336699' })).properties).toMatchObject({
      '--orange-hi': '#7a9cbd',
      '--orange-lo': '#2a547d',
      '--orange-deep': '#1f3d5c',
    });
  });
});

describe('re-render counter', () => {
  type Fiber = {
    type?: unknown;
    flags?: number;
    alternate?: Fiber | null;
    memoizedProps?: unknown;
    memoizedState?: unknown;
    child?: Fiber | null;
    sibling?: Fiber | null;
  };
  type Hook = { onCommitFiberRoot(id: number, root: { current: Fiber }): void; inject(): number };

  it('installs nothing unless orvl.rdt is "1"', () => {
    for (const stored of [{}, { 'orvl.rdt': '0' }] as Array<Record<string, string>>) {
      const { window } = runOn([MAIN[0]], stored);
      expect(window.__rdt).toBeUndefined();
      expect(window.__REACT_DEVTOOLS_GLOBAL_HOOK__).toBeUndefined();
    }
  });

  it('counts every commit and the components that rendered in it, skipping reused subtrees', () => {
    const { window } = runOn([MAIN[0]], { 'orvl.rdt': '1' });
    const hook = window.__REACT_DEVTOOLS_GLOBAL_HOOK__ as Hook;
    const rdt = window.__rdt as { commits: number; by: Record<string, number>; last: Record<string, number>; fibers: number };
    expect(hook.inject()).toBe(1);

    function Panel() {}
    const Memo = { type: function Row() {} };
    const Forward = { render: function Field() {} };
    const reusedChild: Fiber = { type: function Hidden() {}, flags: 1 };
    const props = {};
    // Root > div > [Panel (rendered), Row (rendered, new), Field (same props and state: not
    // rendered), Stale (its child is the alternate's: not visited)]
    const stale: Fiber = { type: function Stale() {}, flags: 0, child: reusedChild, alternate: { child: reusedChild } };
    const field: Fiber = { type: Forward, flags: 1, memoizedProps: props, alternate: { memoizedProps: props }, sibling: stale };
    const row: Fiber = { type: Memo, flags: 1, sibling: field };
    const panel: Fiber = { type: Panel, flags: 1, alternate: { memoizedProps: {} }, memoizedProps: {}, sibling: row };
    const div: Fiber = { type: 'div', flags: 1, child: panel };
    const root: Fiber = { type: null, flags: 0, child: div };

    hook.onCommitFiberRoot(1, { current: root });
    expect(rdt.commits).toBe(1);
    expect(rdt.last).toEqual({ Panel: 1, Row: 1 });
    expect(rdt.fibers).toBe(6);
    hook.onCommitFiberRoot(1, { current: root });
    expect(rdt.commits).toBe(2);
    expect(rdt.by).toEqual({ Panel: 2, Row: 2 });
    // A broken tree is ignored, but still a commit.
    hook.onCommitFiberRoot(1, null as never);
    expect(rdt.commits).toBe(3);
  });
});
