import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { resolveDialog, subscribeDialogs, type Dialog } from '../dialogs/queue';
import { t } from '../i18n';
import { runCleanDialog } from './cleanDialog';
import { pressChip, prefsPatch, RecBar, recBarChips, type RecBarActions, type RecBarInput } from './RecBar';
import { RecLaneLabel } from './RecLaneLabel';

const input = (over: Partial<RecBarInput> = {}, rec: RecBarInput['rec'] = {}): RecBarInput => ({
  rec: { armed: false, midi: true, osc: true, fire: false, shown: true, pad: 'auto', follow: false, replace: true, ...rec },
  info: { ports: [], open: [], last: '', count: 0 },
  follower: false,
  leaderName: '',
  bpmLinked: false,
  padLinked: false,
  ...over,
});

const chip = (i: RecBarInput, id: string) => recBarChips(i).find((c) => c.id === id);

const noActions: RecBarActions = { setRecArmed: () => {}, setRecPrefs: () => {}, clean: () => {}, addLane: () => {} };
const render = (i: RecBarInput) => renderToStaticMarkup(createElement(RecBar, { input: i, actions: noActions, left: 0 }));

describe('REC bar: MIDI chip', () => {
  const ports = ['Pad A', 'Pad B', 'Keys'];
  it.each([
    ['armed, all open', { armed: true }, ports, 'MIDI (3)', false],
    ['armed, one port held by another program', { armed: true }, ['Pad A', 'Keys'], 'MIDI (2/3)', true],
    ['disarmed shows no counts', { armed: false }, ['Pad A'], 'MIDI', false],
    ['armed with MIDI off shows no counts', { armed: true, midi: false }, ['Pad A'], 'MIDI', false],
  ])('%s', (_name, rec, open, text, warn) => {
    const c = chip(input({ info: { ports, open, last: '', count: 0 } }, rec), 'midi');
    expect(c?.text).toBe(text);
    expect(c?.warn).toBe(warn);
  });

  it('port names that are object keys count as plain names', () => {
    const info = { ports: ['__proto__', 'constructor', 'toString'], open: ['constructor'], last: '', count: 0 };
    const c = chip(input({ info }, { armed: true }), 'midi');
    expect(c?.text).toBe('MIDI (1/3)');
    expect(c?.title).toBe('constructor\n' + t('midirec.busy', { ports: '__proto__, toString' }));
  });

  it('renders 2 of 3 open ports in warning style and names the busy one', () => {
    const html = render(input({ info: { ports, open: ['Pad A', 'Keys'], last: '', count: 0 } }, { armed: true }));
    expect(html).toMatch(/class="rec-chip on warn"[^>]*data-testid="rec-chip-midi"[^>]*title="Pad A · Keys\nIn use by another program: Pad B"[^>]*>MIDI \(2\/3\)</);
  });
});

describe('REC bar: arm chip on a backup follower', () => {
  it.each([
    ['a follower that is not armed cannot arm', true, false, true],
    ['a follower already armed can still disarm', true, true, false],
    ['the main machine arms', false, false, false],
  ])('%s', (_name, follower, armed, disabled) => {
    const i = input({ follower, leaderName: 'Main FOH' }, { armed });
    expect(chip(i, 'arm')?.disabled).toBe(disabled);
    const html = render(i);
    expect(/data-testid="rec-chip-arm"[^>]* disabled=""/.test(html)).toBe(disabled);
  });

  it('reads the follower text in the title and the status', () => {
    const i = input({ follower: true, leaderName: 'Main FOH' });
    const text = t('midirec.follower', { name: 'Main FOH' });
    expect(chip(i, 'arm')?.title).toBe(text);
    expect(chip(i, 'status')?.text).toBe(text);
  });
});

describe('REC bar: preference chips', () => {
  it.each([
    ['absent', undefined, 'Replace', { replace: false }],
    ['true', true, 'Replace', { replace: false }],
    ['false', false, 'Overdub', { replace: true }],
  ])('replace %s', (_name, replace, text, patch) => {
    const rec = { ...input().rec, replace };
    if (replace === undefined) delete rec.replace;
    expect(chip(input({}, rec), 'replace')?.text).toBe(text);
    expect(render(input({ rec }))).toContain(`>${text}</button>`);
    expect(prefsPatch('replace', rec)).toEqual(patch);
  });

  it.each([
    ['auto', 'PAD: Auto', 'trigger'],
    ['trigger', 'PAD: Trigger', 'hold'],
    ['hold', 'PAD: Piano', 'auto'],
  ] as const)('pad %s shows "%s" and moves on to %s', (pad, text, next) => {
    expect(chip(input({}, { pad }), 'pad')?.text).toBe(text);
    expect(prefsPatch('pad', { pad })).toEqual({ pad: next });
  });

  it.each([
    ['follow on only when exactly true', { follow: true }, true, { follow: false }],
    ['follow off when absent', {}, false, { follow: true }],
  ])('%s', (_name, rec, on, patch) => {
    const r = { ...rec } as RecBarInput['rec'];
    expect(chip(input({ rec: r }), 'follow')?.on).toBe(on);
    expect(prefsPatch('follow', r)).toEqual(patch);
  });

  it('presses reach their actions', () => {
    const actions = { setRecArmed: vi.fn(), setRecPrefs: vi.fn(), clean: vi.fn(), addLane: vi.fn() };
    const rec = input({}, { armed: true, midi: true }).rec;
    pressChip('arm', rec, actions);
    pressChip('midi', rec, actions);
    pressChip('clean', rec, actions);
    pressChip('addLane', rec, actions);
    expect(actions.setRecArmed).toHaveBeenCalledWith(false);
    expect(actions.setRecPrefs).toHaveBeenCalledWith({ midi: false });
    expect(actions.clean).toHaveBeenCalledTimes(1);
    expect(actions.addLane).toHaveBeenCalledTimes(1);
  });
});

describe('REC bar: map, companions and status', () => {
  const map = { app: 'Resolume Arena', preset: 'Live', n: 12 };
  it.each([
    ['armed with a map read', { armed: true }, map, true],
    ['disarmed', { armed: false }, map, false],
    ['armed without a map', { armed: true }, null, false],
  ])('map chip: %s', (_name, rec, m, shown) => {
    const c = chip(input({ info: { ports: [], open: [], last: '', count: 0, map: m } }, rec), 'map');
    expect(c !== undefined).toBe(shown);
    if (c) expect(c.title).toBe(t('midirec.mapTip', map));
  });

  it.each([
    ['armed before the first press', { armed: true }, 0, t('midirec.waiting')],
    ['armed after presses', { armed: true }, 3, '3 · MIDI C4 (60) · ch1 → Intro @ 00:00:01:00'],
    ['disarmed after a take', { armed: false }, 3, t('midirec.logDone', { n: 3 })],
  ])('status %s', (_name, rec, count, text) => {
    const info = { ports: [], open: [], last: 'MIDI C4 (60) · ch1 → Intro @ 00:00:01:00', count };
    expect(chip(input({ info }, rec), 'status')?.text).toBe(text);
  });

  it('shows no status while idle and the companions only while linked', () => {
    expect(chip(input(), 'status')).toBeUndefined();
    expect(chip(input(), 'bpm')).toBeUndefined();
    const linked = input({ bpmLinked: true, padLinked: true });
    expect(chip(linked, 'bpm')?.text).toBe('● OrvBPM');
    expect(chip(linked, 'padlight')?.text).toBe('● Orv PadLight');
  });
});

describe('clean dialog', () => {
  let shown: Dialog[] = [];
  const stop = subscribeDialogs((dialogs) => {
    shown = dialogs;
  });
  afterEach(() => {
    for (const d of shown) resolveDialog(d.id, 'cancel');
  });

  const steps = (n: number, m: number, k: number) => ({
    dupes: () => n,
    wrongBpm: () => m,
    orphans: () => k,
    clean: vi.fn(),
  });

  it('with nothing to clean shows information only and changes nothing', async () => {
    const s = steps(0, 0, 0);
    const done = runCleanDialog(s);
    expect(shown).toHaveLength(1);
    expect(shown[0]).toMatchObject({ kind: 'info', title: t('midirec.cleanTitle'), message: t('midirec.cleanNone') });
    expect(shown[0].buttons.map((b) => b.id)).toEqual(['ok']);
    resolveDialog(shown[0].id, 'ok');
    expect(await done).toBe(false);
    expect(s.clean).not.toHaveBeenCalled();
  });

  it.each([
    ['duplicates only', [2, 0, 0], [t('midirec.cleanAsk', { n: 2 })], t('midirec.cleanGo', { n: 2 })],
    ['wrong companion cues only', [0, 1, 0], [t('midirec.cleanWrong', { m: 1 })], t('midirec.cleanFix', { m: 1 })],
    ['orphans only', [0, 0, 4], [t('midirec.cleanOrphans', { k: 4 })], t('midirec.cleanOrphansGo', { k: 4 })],
    [
      'all three: the first that applies names the button',
      [2, 1, 4],
      [t('midirec.cleanAsk', { n: 2 }), t('midirec.cleanWrong', { m: 1 }), t('midirec.cleanOrphans', { k: 4 })],
      t('midirec.cleanGo', { n: 2 }),
    ],
  ])('asks about %s and cleans on confirm', async (_name, [n, m, k], lines, go) => {
    const s = steps(n, m, k);
    const done = runCleanDialog(s);
    expect(shown[0]).toMatchObject({ kind: 'warn', message: lines.join('\n\n') });
    expect(shown[0].buttons.map((b) => b.label)).toEqual([go, t('dialogs.cancel')]);
    resolveDialog(shown[0].id, 'yes');
    expect(await done).toBe(true);
    expect(s.clean).toHaveBeenCalledTimes(1);
  });

  it('cancelling changes nothing', async () => {
    const s = steps(1, 0, 0);
    const done = runCleanDialog(s);
    resolveDialog(shown[0].id, 'cancel');
    expect(await done).toBe(false);
    expect(s.clean).not.toHaveBeenCalled();
    stop();
  });
});

describe('REC head label', () => {
  const label = (shown: boolean, armed: boolean) =>
    renderToStaticMarkup(createElement(RecLaneLabel, { height: 28, shown, armed, count: 3, onToggle: () => {} }));
  it.each([
    ['unfolded', true, false, /rec-label"[^>]*>.*MIDI REC<\/span>/],
    ['folded shows the REC lane count', false, false, /MIDI REC \(3\)<\/span>/],
    ['marked while armed', true, true, /class="tl-track-label rec-label armed"/],
  ])('%s', (_name, shown, armed, pattern) => {
    expect(label(shown, armed)).toMatch(pattern);
  });
});
