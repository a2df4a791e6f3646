import { describe, expect, it } from 'vitest';
import type { MiniView } from '../poll';
import type { MiniAppState, MiniEdit } from '../types';
import { createMiniSession, type PageEdit } from './session';

const folder = {
  id: 'a',
  name: 'A',
  offset: 0,
  color: '#fff',
  ph: 0,
  clips: ['c1', 'c2', 'c3'].map((id, i) => ({ id, tr: 't', ln: 0, start: i * 100, dur: 50, name: id, color: '#fff' })),
};

function appState(ack: number, over: Partial<MiniAppState> = {}): MiniAppState {
  return {
    fps: 25,
    off: 0,
    mode: 'stopped',
    running: false,
    ltc: { on: false, locked: false },
    playing: null,
    active: 'a',
    lang: 'en',
    folders: [folder],
    sel: [],
    cb: false,
    undo: true,
    redo: false,
    ack,
    ...over,
  };
}

/** A session whose link records the edits and actions it sends. */
function harness() {
  const edits: MiniEdit[] = [];
  const actions: string[] = [];
  let seq = 0;
  const session = createMiniSession({
    invoke: (cmd, args) => {
      if (cmd === 'mini_edit') edits.push(JSON.parse(String(args.json)));
      if (cmd === 'mini_cmd') actions.push(String(args.action));
      return Promise.resolve(null);
    },
  });
  const clock = { position: 0, fps: 25, running: false, src: 'clock', off: null, folder: null };
  const publish = (app: MiniAppState) => {
    seq += 1;
    const view: MiniView = { seq, app: { ...app } as unknown as Record<string, unknown>, clock };
    session.getState().adopt(view, true, 0);
  };
  return { session, edits, actions, publish, st: () => session.getState() };
}

describe('edit numbers', () => {
  it('rise past both the last number sent and the last ack seen', () => {
    const h = harness();
    h.publish(appState(0));
    expect(h.st().sendEdit({ op: 'undo' })).toBe(1);
    expect(h.st().sendEdit({ op: 'redo' })).toBe(2);
    // Another page's edits were acknowledged up to 9 meanwhile.
    h.publish(appState(9));
    expect(h.st().sendEdit({ op: 'paste' })).toBe(10);
    h.publish(appState(4));
    expect(h.st().sendEdit({ op: 'paste' })).toBe(11);
    expect(h.edits.map((e) => e.n)).toEqual([1, 2, 10, 11]);
  });
});

describe('edits of the buttons and keys', () => {
  const none: Array<[string, PageEdit]> = [
    ['del', { op: 'del' }],
    ['cut', { op: 'cut' }],
    ['copy', { op: 'copy' }],
    ['hide', { op: 'hide' }],
    ['dup', { op: 'dup' }],
    ['nudge', { op: 'nudge', d: 1 }],
    ['none', { op: 'none' }],
  ];
  it.each(none)('%s sends nothing without a selection', (_name, edit) => {
    const h = harness();
    h.publish(appState(0));
    h.st().runEdit(edit);
    expect(h.edits).toEqual([]);
  });

  it.each<[string, PageEdit, Omit<MiniEdit, 'n'>]>([
    ['cut sends copy with cut', { op: 'cut' }, { op: 'copy', ids: ['c2'], cut: true }],
    ['copy', { op: 'copy' }, { op: 'copy', ids: ['c2'] }],
    ['hide', { op: 'hide' }, { op: 'hide', ids: ['c2'] }],
    ['nudge by a rounded count', { op: 'nudge', d: -24.6 }, { op: 'nudge', ids: ['c2'], d: -25 }],
    ['paste as is', { op: 'paste' }, { op: 'paste' }],
    ['undo', { op: 'undo' }, { op: 'undo' }],
    ['all: every clip of the shown folder', { op: 'all' }, { op: 'sel', ids: ['c1', 'c2', 'c3'] }],
    ['none', { op: 'none' }, { op: 'sel', ids: [] }],
  ])('%s', (_name, edit, sent) => {
    const h = harness();
    h.publish(appState(0, { sel: ['c2'] }));
    h.st().runEdit(edit);
    expect(h.edits).toEqual([{ ...sent, n: 1 }]);
  });

  it('a nudge by 0 frames sends nothing', () => {
    const h = harness();
    h.publish(appState(0, { sel: ['c2'] }));
    h.st().runEdit({ op: 'nudge', d: 0.2 });
    expect(h.edits).toEqual([]);
  });
});

describe('acknowledgement thresholds', () => {
  it('delete hides at once and keeps the clips hidden and unselected until its ack', () => {
    const h = harness();
    h.publish(appState(3, { sel: ['c1', 'c2'] }));
    h.st().sendEdit({ op: 'undo' }); // 4
    h.st().runEdit({ op: 'del' }); // 5
    expect(h.edits.at(-1)).toEqual({ op: 'del', ids: ['c1', 'c2'], n: 5 });
    expect([...h.st().hidden]).toEqual(['c1', 'c2']);
    expect(h.st().selection.size).toBe(0);
    expect(h.st().thresholds).toMatchObject({ hide: 5, sel: 5 });

    // A state published before the delete was applied still names them.
    h.publish(appState(4, { sel: ['c1', 'c2'] }));
    expect([...h.st().hidden]).toEqual(['c1', 'c2']);
    expect(h.st().selection.size).toBe(0);

    h.publish(appState(5, { sel: [] }));
    expect(h.st().hidden.size).toBe(0);
  });

  it('a sent selection stands until the main window has seen it', () => {
    const h = harness();
    h.publish(appState(0, { sel: ['c1'] }));
    h.st().setSelection(['c3'], true); // 1
    h.publish(appState(0, { sel: ['c1'] }));
    expect([...h.st().selection]).toEqual(['c3']);
    h.publish(appState(1, { sel: ['c3'] }));
    expect([...h.st().selection]).toEqual(['c3']);
    h.publish(appState(1, { sel: ['c2'] }));
    expect([...h.st().selection]).toEqual(['c2']);
  });

  it.each(['dup', 'undo', 'redo'] as const)('%s lets the published selection in only from its ack on', (op) => {
    const h = harness();
    h.publish(appState(0, { sel: ['c1'] }));
    h.st().runEdit({ op }); // 1
    expect(h.st().thresholds.sel).toBe(1);
    h.publish(appState(0, { sel: ['c2'] }));
    expect([...h.st().selection]).toEqual(['c1']);
    h.publish(appState(1, { sel: ['c3'] }));
    expect([...h.st().selection]).toEqual(['c3']);
  });

  it('a marquee drag keeps its selection whatever arrives', () => {
    const h = harness();
    h.publish(appState(0));
    h.st().setDrag('marquee', true);
    h.st().setSelection(['c1', 'c2'], false);
    h.publish(appState(0, { sel: ['c3'] }));
    expect([...h.st().selection]).toEqual(['c1', 'c2']);
  });

  it('drag previews stay until the move is acknowledged and no moved clip drag runs', () => {
    const h = harness();
    h.publish(appState(0));
    const preview = new Map([['c1', { ...folder.clips[0], start: 500 }]]);
    h.st().setOverrides(preview);
    h.st().raise(['over'], h.st().sendEdit({ op: 'move', ids: ['c1'], p: { c1: { s: 500 } } })); // 1
    h.publish(appState(0));
    expect(h.st().overrides.size).toBe(1);
    // The ack arrives while the next drag has moved a clip: its previews are kept.
    h.st().setDrag('clip', true);
    h.publish(appState(1));
    expect(h.st().overrides.size).toBe(1);
    h.st().setDrag('none', false);
    h.publish(appState(1, { undo: false }));
    expect(h.st().overrides.size).toBe(0);
  });

  it('a failed poll marks the page disconnected and keeps the state', () => {
    const h = harness();
    h.publish(appState(2));
    h.st().adopt({ seq: 9, app: null, clock: null }, false, 0);
    expect(h.st()).toMatchObject({ connected: false, seq: 1, app: { ack: 2 } });
  });
});
