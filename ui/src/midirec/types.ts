// Records shared by the parts of MIDI REC: the back-end events as they arrive, the press event
// every recorder works with, the take and the per-press state.
import type { ClipId, CueId, CueMode, FolderId, Keyframe, OscArgType } from '../model/types';
import type { TimerHandle } from './clock';

export type MidiKind = 'on' | 'off' | 'cc' | 'pc' | 'pb';

/** What every MIDI event carries: the message and the port it came in on. */
interface MidiMessage {
  kind: MidiKind;
  ch: number;
  num: number;
  val: number;
  /** The 14-bit value of a pitch bend. */
  fine?: number;
  port: string;
}

/** One "midi-in" event, fields unchecked (coerced by `readMidiIn`). */
export interface MidiInEvent extends MidiMessage {
  frame?: number;
  pos?: number;
  t_ms?: number;
  folder?: string | null;
  running?: boolean;
  src?: string;
  link?: string;
  pad?: unknown;
}

export type RecOscKind = 'trigger' | 'release' | 'state' | 'param';

/** One "rec-osc" record. */
export interface RecOscRecord {
  address: string;
  from: string;
  frame?: number;
  folder?: string | null;
  running?: boolean;
  src?: string;
  param?: string;
  value: number;
  kind: RecOscKind;
  vtype?: string;
  prev_ms?: number;
  age_ms?: number;
  pos?: number;
  t_ms?: number;
  /** [address, ms ago] of the program's own trigger sends of the last 3 s. */
  own?: [string, number][];
}

/**
 * A MIDI event after the entry: page time, press id, and the show position it is recorded at.
 * A stopped-show event carries running true, stopped true and the active folder's playhead.
 */
export interface RecEvent extends MidiMessage {
  /** Frame in `folder` where the press lands. */
  frame: number;
  folder: FolderId | null;
  running: boolean;
  stopped: boolean;
  /** Page monotonic ms of the event (mapped from t_ms). */
  at: number;
  /** Press id: max(previous + 1, wall-clock ms). */
  press: number;
  link?: string;
  pad?: unknown;
}

export interface RecPressInfo {
  address: string;
  value: number | boolean;
  type: OscArgType;
  seen: boolean;
}

/** The `rec` summary recorded clips carry, merged step by step. */
export interface ClipRec {
  press?: RecPressInfo;
  release?: { address: string; value: number | boolean; type: OscArgType };
  held?: number;
  by?: 'piano' | 'trigger' | null;
  rule?: 'state' | 'param' | 'time' | 'pad' | 'cue' | 'float' | 'floatKnob';
  stopped?: boolean;
  missing?: boolean;
  src?: 'resolume';
  comp?: string;
  midiOnly?: boolean;
  float?: Record<string, unknown>;
}

export interface RecordClipOpts {
  key?: string;
  address?: string;
  name?: string;
  color?: string;
  label?: string;
  mode?: CueMode;
  oscOutId?: string;
  /** Frames; default one second. */
  dur?: number;
  keyframes?: Keyframe[];
  plKey?: string;
}

export interface RecordedClip {
  clipId: ClipId;
  cueId: CueId;
  folderId: FolderId;
  start: number;
  dur: number;
  /** The cue is new and was not copied from another. */
  fresh: boolean;
}

/** Records one clip at the event's frame; null when no folder or lane could take it. */
export type RecordClip = (ev: RecEvent, opts: RecordClipOpts) => RecordedClip | null;

export interface Take {
  count: number;
  ids: Set<ClipId>;
  cues: Set<CueId>;
}

export interface ReplacePass {
  folderId: FolderId;
  /** Last playhead seen. */
  ph: number;
  /** Clips recorded in this pass. */
  ids: Set<ClipId>;
  /** cue id -> press frame of its first press in this pass. */
  reps: Map<CueId, number>;
  /** Clips awaiting deletion when the playhead reaches them. */
  muted: Set<ClipId>;
}

export interface HeldPress {
  clipId: ClipId;
  cueId: CueId;
  /** Start frame of the clip. */
  start: number;
  folderId: FolderId;
  /** Page ms of the press (handling time). */
  at: number;
  /** Page ms of the event. */
  atx: number;
  pos?: number;
  auto: boolean;
  forced: boolean;
  /** Its cue was made by this press. */
  fresh: boolean;
  val: number;
  stopped: boolean;
  bpm?: boolean;
  resDoes?: boolean;
  mapClip?: boolean;
  cycle?: boolean;
  pval?: number;
  press?: PressRecord;
  letGoSent?: boolean;
}

/** Kept for 3 s after a press so that Resolume triggers around it can become its companions. */
export interface PressRecord {
  key: string;
  clipId: ClipId;
  cueId: CueId;
  /** The cue's address, lower case ('' while unknown). */
  a: string;
  at: number;
  ev: RecEvent;
  h: HeldPress | null;
  comps: Map<string, CompanionRef>;
  relAt?: number;
  heldFor?: number;
  fired?: boolean;
}

export interface CompanionRef {
  address: string;
  from: string;
  at: number;
  timer: TimerHandle | null;
  ev: RecOscRecord;
}

export type LogMark = '●' | '·' | '!' | '✓' | '⊕' | '←';

/** A pad of the BPM companion as clean-up needs it; the pad table arrives with the companion link. */
export interface BpmPadInfo {
  name?: string;
  address?: string;
  cueId?: string;
  messages?: unknown[];
}

export type BpmPadLookup = (key: string) => BpmPadInfo | null;

/** What the companion links lend the reporting side once they start. */
export interface CompanionLearn {
  ownAddresses(): ReadonlySet<string>;
  isTempoSync(a: string): boolean;
}
