// The mini state: the compact JSON text the main window publishes for the mini window, and the
// edits the mini window sends back. Both ends read these shapes; the main window builds them
// (state.ts) and applies the edits (edit.ts), the mini page only reads and sends.

export type Id = string;

export interface MiniLane {
  id: Id;
  /** Name. */
  n: string;
  /** "a" for an audio track, "v" otherwise. */
  k: 'a' | 'v';
  /** Locked. */
  lk: boolean;
}

export interface MiniClip {
  id: Id;
  /** Track id. */
  tr: Id;
  /** Lane index (-1 when its track is not among the lanes). */
  ln: number;
  start: number;
  dur: number;
  name: string;
  color: string;
  music?: 1;
  /** Audio offset in seconds. */
  ao?: number;
  /** Audio duration in seconds, 0 when unknown. */
  ad?: number;
  /** Peaks, one hex digit per column. */
  wp?: string | null;
  slot?: string;
  slotS?: string;
  so?: 1;
  hid?: 1;
  fo?: 1;
  hold?: 1;
  note?: 1;
  /** Keyframe curve: [time, value 0..1] pairs. */
  kf?: Array<[number, number]>;
}

export interface MiniCue {
  start: number;
  name: string;
}

export interface MiniFolder {
  id: Id;
  name: string;
  offset: number;
  color: string;
  ph: number | null;
  // Only on the active folder's entry.
  lanes?: MiniLane[];
  live?: boolean;
  clips?: MiniClip[];
  cues?: MiniCue[];
}

export interface MiniAppState {
  fps: number;
  off: number;
  mode: 'playing' | 'paused' | 'stopped' | string;
  running: boolean;
  ltc: { on: boolean; locked: boolean };
  playing: Id | null;
  active: Id | null;
  lang: string;
  folders: MiniFolder[];
  sel: Id[];
  cb: boolean;
  undo: boolean;
  redo: boolean;
  ack: number;
}

export type MiniEditOp = 'sel' | 'move' | 'del' | 'copy' | 'paste' | 'dup' | 'hide' | 'nudge' | 'undo' | 'redo';

/** One clip's new place in a "move" edit. */
export interface MiniMove {
  s?: number;
  d?: number;
  tr?: Id;
  ao?: number;
}

export interface MiniEdit {
  op: MiniEditOp;
  ids?: Id[];
  p?: Record<Id, MiniMove>;
  cut?: boolean;
  d?: number;
  /** The edit's number, rising; set by the sender. */
  n?: number;
}
