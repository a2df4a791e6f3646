// The mini page's own state: what the main window last published, the clock anchor, and what
// this page shows ahead of the main window's confirmation (selection, drag previews, hidden
// clips, a scrubbed playhead). The page (MiniApp) feeds it from the polls; the timeline reads it
// and changes it through the actions below.

import { create } from 'zustand';
import type { Id, MiniAppState, MiniClip, MiniEdit } from '../types';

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
}

export const NO_ANCHOR: ClockAnchor = { frame: 0, at: 0, fps: 25, running: false, src: null, off: null, folder: null, have: false };

/** How the session reaches the back end; the page passes the host, tests a fake. */
export interface SessionLink {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

export function createMiniSession(link: SessionLink) {
  return create<MiniSessionState>((set, get) => ({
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
      if (send) get().sendEdit({ op: 'sel', ids: [...selection] });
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
  }));
}

export type MiniSession = ReturnType<typeof createMiniSession>;
