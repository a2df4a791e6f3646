// The records a TouchOSC layout is read into, and the state the tablet's module keeps. The layout
// reader, the cue lights and the panel all build on these; every map keyed by a layout's own ids
// is a `Map`, since those ids come from a file the user picked.

import type { MapTarget, ResolumeMap } from '../midirec/resolumeMap';

export type LayoutMidiKind = 'note' | 'cc' | 'pc' | 'pb';

/** One MIDI message a control sends, as written in the layout (channel 0-based there). */
export interface LayoutMidi {
  kind: LayoutMidiKind;
  ch: number;
  num: number;
  data2: number;
  /** The number steps with the control's index inside a grid. */
  idx: boolean;
  /** Taken from the grid's template rather than the control itself. */
  fromGrid: boolean;
}

export interface LayoutOscArg {
  /** Upper case: "CONSTANT", "VALUE", ... */
  type: string;
  /** Upper case conversion: "FLOAT", "INTEGER", ... */
  conv: string;
  value: string;
}

export interface LayoutOsc {
  path: string;
  /** False when a part of the path is filled in by the tablet ("{x}" and the like). */
  exact: boolean;
  args: LayoutOscArg[];
}

/** [pager id, page index] pairs on the way from the root to a node. */
export type PagePath = Array<[string, number]>;

export interface LayoutNode {
  id: string;
  /** Upper case: "BUTTON", "FADER", "GRID", "PAGER", ... */
  type: string;
  name: string;
  /** Layout units; x and y absolute (from the root's corner). */
  x: number;
  y: number;
  w: number;
  h: number;
  depth: number;
  pg: PagePath;
  /** CSS "rgba(...)" or empty. */
  color: string;
  alpha: number;
  textColor: string;
  text: string;
  textSize: number;
  /** 1 left, 2 centre, 3 right. */
  align: number;
  bg: boolean;
  outline: boolean;
  radius: number;
  round: boolean;
  orient: number;
  /** The control's default "x" value (faders), NaN when it has none. */
  x0: number;
  interactive: boolean;
  midi: LayoutMidi[];
  osc: LayoutOsc[];
}

export interface LayoutPage {
  id: string;
  name: string;
}

export interface LayoutPager {
  id: string;
  x: number;
  y: number;
  w: number;
  /** Height of the tab bar; 0 when the layout hides it. */
  tabH: number;
  pages: LayoutPage[];
  pg: PagePath;
}

export interface Layout {
  w: number;
  h: number;
  nodes: LayoutNode[];
  pagers: LayoutPager[];
  name: string;
  /** How many light receivers (MIDI receive messages on channels 9 to 16) the layout has. */
  lights: number;
}

/** Which device of Resolume's MIDI map the layout is, and the channel base its messages use. */
export interface LayoutMatch {
  /** 0: the layout's channels are 0-based (map channel = ch + 1); 1: as they are. */
  base: 0 | 1;
  /** The matched device name as the map spells it, empty when none matched. */
  device: string;
  hits: number;
}

/** What one control does in Resolume. */
export type ControlTarget =
  | (MapTarget & { label: string; via: 'midi' | 'osc' })
  | { kind: 'osc'; address: string; dev: string; label: string; via: 'osc' };

/** Resolume's MIDI map as this module keeps it, with the back end's error text (may be empty). */
export type ToscMap = ResolumeMap & { error: string };

export interface ToscHint {
  text: string;
  at: number;
  ok: boolean;
}

export interface ToscPicked {
  id: string;
  at: number;
}

export interface TouchOscState {
  path: string;
  /** File name. */
  name: string;
  layout: Layout | null;
  error: string;
  /** File time, Unix seconds. */
  modified: number;
  /** Pager id -> page index shown. */
  pages: Map<string, number>;
  /** Control id -> time of the last tablet press. */
  lit: Map<string, number>;
  lastMsgAt: number;
  /** The TouchOSC MIDI port name. */
  port: string;
  present: boolean;
  map: ToscMap | null;
  hint: ToscHint | null;
  picked: ToscPicked | null;
  /** Control id -> lit by cue lights. */
  fbOn: Map<string, boolean>;
  fbEnabled: boolean;
}

/** A tablet press handed to the cue lights (note on, or CC above 0). */
export interface ToscPress {
  kind: 'note' | 'cc';
  ch: number;
  num: number;
}

export type PanelPickHook = (targets: ControlTarget[]) => void;
export type TabletPressHook = (press: ToscPress) => void;
