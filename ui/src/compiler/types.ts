// The schedule as the back end reads it: every message resolved, every frame a whole number.

import type { OscArg } from '../model/types';

export interface SchedMsg {
  host: string;
  port: number;
  address: string;
  args: OscArg[];
}

export interface Target {
  host: string;
  port: number;
}

export interface SchedClip {
  id: string;
  frame: number;
  dur: number;
  msgs: SchedMsg[];
  strict: boolean;
  ord: number;
}

export interface SchedHold {
  id: string;
  frame: number;
  dur: number;
  down: SchedMsg[];
  up: SchedMsg[];
  strict: boolean;
  ord: number;
}

export interface Kf {
  t: number;
  v: number;
}

export interface SchedRamp {
  id: string;
  frame: number;
  dur: number;
  address: string;
  targets: Target[];
  int: boolean;
  norm: boolean;
  min: number;
  max: number;
  curve: string;
  kf: Kf[];
  strict: boolean;
  ord: number;
}

export interface SchedFollow {
  id: string;
  frame: number;
  dur: number;
  layer: number;
  clip: number;
  targets: Target[];
  fps: number;
  secs: number;
  exact: boolean;
  piano?: boolean;
  src?: string;
  base?: string;
  gate?: boolean;
  group?: number;
  cueDur?: number;
  mode: string;
  ord: number;
}

export interface SchedFolder {
  id: string;
  offset: number;
  clips: SchedClip[];
  holds: SchedHold[];
  ramps: SchedRamp[];
  follows: SchedFollow[];
}

/** The engine's settings that travel with every set and every patch. */
export interface ScheduleMeta {
  preferred: string[];
  catchUp: number;
  maxLate: number;
  strictTol: number;
  mode: 'ltc' | 'internal';
  internalFolder: string | null;
}

export interface Schedule extends ScheduleMeta {
  folders: SchedFolder[];
  gen?: string;
  seq?: number;
  prefire?: string[];
}

export interface FolderPatch {
  id: string;
  offset: number;
  clips: SchedClip[];
  holds: SchedHold[];
  ramps: SchedRamp[];
  follows: SchedFollow[];
  remove: string[];
}

export interface SchedPatch extends ScheduleMeta {
  gen: string;
  base: number;
  seq: number;
  folders: FolderPatch[];
  prefire: string[];
}

/** The items one clip compiles to: at most one of clip, hold and ramp. */
export interface ClipItems {
  clip: SchedClip | null;
  hold: SchedHold | null;
  ramp: SchedRamp | null;
  follows: SchedFollow[];
}
