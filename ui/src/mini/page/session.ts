// The mini page's own state: what the main window last published, the clock anchor, and what
// this page shows ahead of the main window's confirmation (selection, drag previews, hidden
// clips, a scrubbed playhead). The page (MiniApp) feeds it from the polls; the timeline reads it
// and changes it through the actions below.

import { create } from 'zustand';
import type { MiniView } from '../poll';
import type { Id, MiniAppState, MiniClip, MiniEdit } from '../types';
import { smoothAnchor } from './clock';

/** The clock as last anchored: the live frame is frame + (now - at) × fps while running. */
export interface ClockAnchor {
  frame: number;
  at: number;
  fps: number;
  running: boolean;
  src: string | null;
  /** The clock's offset while LTC is read (frames), else null. */
  off: number | null;
  /** The folder the LTC reader plays, else null. */
  folder: Id | null;
  have: boolean;
}

/** A playhead moved by hand: shown instead of the published one until the latter catches up. */
export interface ScrubOverride {
  folder: Id;
  frame: number;
  /** The pointer is still down. */
  live: boolean;
  /** After release: the instant (ms) after which it is dropped in any case. */
  until: number;
}

export type DragKind = 'none' | 'scrub' | 'marquee' | 'clip';

export interface MiniSessionState {
  /**
   * The page's window is shown: its polls, timers and frames run. A page prepared ahead of need
   * does nothing until then.
   */
  live: boolean;
  app: MiniAppState | null;
  seq: number;
  connected: boolean;
  anchor: ClockAnchor;
  /** Local selection (clip ids). */
  selection: ReadonlySet<Id>;
  /** Drag previews by clip id, kept until the main window acknowledges the move. */
  overrides: ReadonlyMap<Id, MiniClip>;
  /** Clips hidden ahead of the main window's confirmation (deleted locally). */
  hidden: ReadonlySet<Id>;
  /** Edit numbers after which the published state replaces the local one. */
  thresholds: { sel: number; over: number; hide: number };
  /** The last edit number sent. */
  lastSent: number;
  scrub: ScrubOverride | null;
  /** The timeline's current drag, read by the poll's acknowledgement handling. */
  drag: { kind: DragKind; moved: boolean };
  fontSize: number;
  /** Bumped to force a timeline redraw (fonts loaded, ...). */
  redraw: number;

  /** Sends the edit with the next number; returns that number (0 when nothing was sent). */
  sendEdit(edit: MiniEdit): number;
  /** Sets the local selection; `send` also sends a "sel" edit. */
  setSelection(ids: Iterable<Id>, send: boolean): void;
  setOverrides(overrides: ReadonlyMap<Id, MiniClip>): void;
  setDrag(kind: DragKind, moved: boolean): void;
  /** Raises the named thresholds to `n`. */
  raise(which: ReadonlyArray<'sel' | 'over' | 'hide'>, n: number): void;
  setScrub(scrub: ScrubOverride | null): void;
  /** Sends an action ("play", "scrub:<folder>:<frame>", ...) to the main window. */
  sendAction(action: string): void;

  /** Takes in one poll: the clock, a new mini state with its acknowledgements, the link state. */
  adopt(view: MiniView, connected: boolean, now: number): void;
  /** Runs an edit of the buttons and keys on the local selection (see `PageEdit`). */
  runEdit(edit: PageEdit): void;
}

/** The edits of the page's buttons and keys; "nudge" moves by `d` frames. */
export type PageEdit =
  | { op: 'del' | 'cut' | 'copy' | 'paste' | 'dup' | 'hide' | 'undo' | 'redo' | 'all' | 'none' }
  | { op: 'nudge'; d: number };

export const NO_ANCHOR: ClockAnchor = { frame: 0, at: 0, fps: 25, running: false, src: null, off: null, folder: null, have: false };

/** How the session reaches the back end; the page passes the host, tests a fake. */
export interface SessionLink {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The published state as the page reads it: a state without a folder list counts as having none. */
export function readApp(raw: Record<string, unknown>): MiniAppState {
  const app = raw as unknown as MiniAppState;
  return {
    ...app,
    folders: Array.isArray(app.folders) ? app.folders : [],
    sel: Array.isArray(app.sel) ? app.sel : [],
    ltc: app.ltc && typeof app.ltc === 'object' ? app.ltc : { on: false, locked: false },
    ack: finite(app.ack) ? app.ack : 0,
  };
}

/** Every clip id of the shown folder (the active one, else the first). */
function shownClipIds(app: MiniAppState | null): Id[] {
  const folders = app?.folders ?? [];
  const folder = folders.find((f) => f.id === app?.active) ?? folders[0];
  return (folder?.clips ?? []).map((clip) => clip.id);
}

export function createMiniSession(link: SessionLink) {
  // What the last poll handed over, to tell a fresh clock or state from the one kept.
  let lastClock: unknown = null;
  let lastRaw: unknown = null;
  return create<MiniSessionState>((set, get) => ({
    live: false,
    app: null,
    seq: 0,
    connected: false,
    anchor: NO_ANCHOR,
    selection: new Set(),
    overrides: new Map(),
    hidden: new Set(),
    thresholds: { sel: 0, over: 0, hide: 0 },
    lastSent: 0,
    scrub: null,
    drag: { kind: 'none', moved: false },
    fontSize: 14,
    redraw: 0,

    sendEdit(edit) {
      const n = Math.max(get().lastSent, get().app?.ack ?? 0) + 1;
      set({ lastSent: n });
      link.invoke('mini_edit', { json: JSON.stringify({ ...edit, n }) }).catch(() => undefined);
      return n;
    },
    setSelection(ids, send) {
      const selection = new Set(ids);
      set({ selection });
      // The published selection is older than this one until the main window has seen it.
      if (send) get().raise(['sel'], get().sendEdit({ op: 'sel', ids: [...selection] }));
    },
    setOverrides(overrides) {
      set({ overrides });
    },
    setDrag(kind, moved) {
      set({ drag: { kind, moved } });
    },
    raise(which, n) {
      const thresholds = { ...get().thresholds };
      for (const key of which) thresholds[key] = Math.max(thresholds[key], n);
      set({ thresholds });
    },
    setScrub(scrub) {
      set({ scrub });
    },
    sendAction(action) {
      link.invoke('mini_cmd', { action }).catch(() => undefined);
    },

    adopt(view, ok, now) {
      if (!ok) {
        set({ connected: false });
        return;
      }
      const state = get();
      const patch: Partial<MiniSessionState> = { connected: true };
      if (view.clock && view.clock !== lastClock) {
        lastClock = view.clock;
        patch.anchor = smoothAnchor(state.anchor, view.clock, now);
      }
      if (view.app && view.app !== lastRaw) {
        lastRaw = view.app;
        const app = readApp(view.app);
        patch.app = app;
        patch.seq = view.seq;
        const { thresholds, drag } = state;
        if (app.ack >= thresholds.sel && drag.kind !== 'marquee') patch.selection = new Set(app.sel);
        if (app.ack >= thresholds.over && !(drag.kind === 'clip' && drag.moved) && state.overrides.size > 0) {
          patch.overrides = new Map();
        }
        if (app.ack >= thresholds.hide && state.hidden.size > 0) patch.hidden = new Set();
      }
      set(patch);
    },

    runEdit(edit) {
      const state = get();
      const ids = [...state.selection];
      const any = ids.length > 0;
      switch (edit.op) {
        case 'del': {
          if (!any) return;
          const n = state.sendEdit({ op: 'del', ids });
          // Gone at once here; the published state takes over once it has applied the delete.
          set({ hidden: new Set([...state.hidden, ...ids]), selection: new Set() });
          get().raise(['hide', 'sel'], n);
          return;
        }
        case 'cut':
          if (any) state.sendEdit({ op: 'copy', ids, cut: true });
          return;
        case 'copy':
        case 'hide':
          if (any) state.sendEdit({ op: edit.op, ids });
          return;
        case 'nudge': {
          const d = Math.round(edit.d);
          if (any && d !== 0) state.sendEdit({ op: 'nudge', ids, d });
          return;
        }
        case 'paste':
          state.sendEdit({ op: 'paste' });
          return;
        case 'dup':
          if (any) get().raise(['sel'], state.sendEdit({ op: 'dup', ids }));
          return;
        case 'undo':
        case 'redo':
          get().raise(['sel'], state.sendEdit({ op: edit.op }));
          return;
        case 'all':
          state.setSelection(shownClipIds(state.app), true);
          return;
        case 'none':
          if (any) state.setSelection([], true);
          return;
      }
    },
  }));
}

export type MiniSession = ReturnType<typeof createMiniSession>;
