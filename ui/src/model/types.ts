// The records of the open show as the store holds them and the project document carries them.
// Records are never changed in place: every edit builds new objects, so history snapshots and
// caches can compare by identity.

export type CueId = string;
export type FolderId = string;
export type ClipId = string;
export type TrackId = string;
export type SongId = string;
/** Ids of OSC Outs, OSC inputs, oscOutputs rows and oscAddresses rows (6 characters). */
export type EndpointId = string;

export type TrackKind = 'video' | 'audio' | 'rec';

export interface Track {
  id: TrackId;
  name: string;
  kind: TrackKind;
  locked: boolean;
  [key: string]: unknown;
}

export interface Folder {
  id: FolderId;
  name: string;
  isFolder: true;
  color: string;
  /** The folder's timeline starts at this timecode frame. */
  offsetFrames: number;
  /** Cue ids in list order; a cue belongs to exactly one folder. */
  children: CueId[];
  /** Top to bottom. */
  tracks: Track[];
  collapsed?: boolean;
}

export type OscArgType = 'int' | 'float' | 'string' | 'bool';

export interface OscArg {
  type: OscArgType;
  value: number | string | boolean;
}

/** One extra message of a trigger cue. */
export interface CueMessage {
  address: string;
  args: OscArg[];
}

export type CueMode = 'trigger' | 'hold' | 'float';

export interface Cue {
  id: CueId;
  name: string;
  presetId: string;
  /** Only "OSC" is ever sent. */
  protocol: string;
  oscAddress: string;
  mode: CueMode;
  /** Stored defaults, not used for sending. */
  host: string;
  port: number;
  color: string;
  args: OscArg[];
  /** A hold's release arguments (absent: the release sends int 0). */
  upArgs?: OscArg[];
  more?: CueMessage[];
  /** The OSC Out it sends to, or "all" (absent: every connected OSC Out). */
  oscOutId?: string;
  enabled: boolean;
  triggerFrame: number;
  durationFrames: number;
  isFolder: false;
  recMade?: boolean;
  recAdopted?: boolean;
  midiKey?: string;
  /** What recording learned of the cue's key (absent: nothing learned). */
  midiLearn?: MidiLearn;
  /** Keys written by other modules pass through untouched. */
  [key: string]: unknown;
}

/** A point of a float clip's curve: t is the fraction 0..1 of the clip, v the value in the address's unit. */
/** How a recorded key plays its cue: learned from Resolume, from its MIDI map or a companion pad. */
export interface MidiLearn {
  kind: string;
  address?: string;
  type?: string;
  map?: boolean;
  cycle?: boolean;
  style?: string;
  midiOnly?: boolean;
  [key: string]: unknown;
}

export interface Keyframe {
  t: number;
  v: number;
}

export type FollowMode = 'loop' | 'bounce' | 'random' | 'once' | 'hold';

/** One clip of a followed Resolume column. */
export interface FollowClip {
  layer: number;
  secs: number;
  rel?: true;
  mode?: FollowMode;
}

export interface Clip {
  id: ClipId;
  /** null for music clips. */
  cueId: CueId | null;
  folderId: FolderId;
  track: TrackId;
  /** Frames from the folder's start. */
  startFrame: number;
  durationFrames: number;
  color: string;
  name: string;
  isMusic: boolean;
  musicId: SongId | null;
  /** Playable URL at run time; never written. */
  audioUrl: string | null;
  /** Audio reference of a music clip whose song is not in the library, else null. */
  audioData: string | null;
  audioMime: string | null;
  peaks: number[] | null;
  /** Song length in seconds. */
  audioDuration: number | null;
  /** Seconds into the song at which the clip starts (music clips). */
  audioOffset?: number;
  keyframes?: Keyframe[];
  args?: OscArg[];
  upArgs?: OscArg[];
  note?: string;
  startOnly?: true;
  hidden?: true;
  follow?: true;
  followAuto?: true;
  followSecs?: number;
  followMode?: FollowMode;
  followClips?: FollowClip[];
  /** The clip this one follows at the same frame (set by recording). */
  after?: ClipId;
  rec?: unknown;
  recd?: unknown;
  recPress?: unknown;
  plKey?: unknown;
  /** Run-time mark; never written. */
  fired?: unknown;
  [key: string]: unknown;
}

export interface SongNoteItem {
  id: string;
  text: string;
  /** Seconds with millisecond precision, or null. */
  t: number | null;
}

export interface SongNoteBlock extends SongNoteItem {
  children: SongNoteItem[];
}

export interface Song {
  id: SongId;
  name: string;
  /** Seconds. */
  duration: number;
  /** Bytes. */
  size: number;
  peaks: number[];
  /** Audio reference ("@@AUDIO:<id>@@") or null. */
  dataUrl: string | null;
  mime?: string;
  notes?: SongNoteBlock[];
  /** Blob URL of the audio at run time; never written. */
  url?: string | null;
  [key: string]: unknown;
}

/** An OSC Out (resolumeInstances row). */
export interface OscOut {
  id: EndpointId;
  name: string;
  host: string;
  port: number;
  connected: boolean;
  connecting?: boolean;
}

export interface OscInput {
  id: EndpointId;
  name: string;
  host: string;
  port: number;
}

/** Paired by position with the OSC Outs. */
export interface OscOutputRow {
  id: EndpointId;
  name: string;
  host: string;
  port: number;
  [key: string]: unknown;
}

export interface OscAddressRow {
  id: EndpointId;
  preset: string;
  template: string;
  ignoreZero: boolean;
  color: string;
  [key: string]: unknown;
}

export interface LtcSettings {
  audioOutput: string;
  outputDeviceId: string;
  audioInput: string;
  inputDeviceId: string;
  channel: string;
  frames: number;
  multitrackEnable: boolean;
  oscInputPort: number;
  oscInputIp: string;
  oscOutputPort: number;
  oscOutputIp: string;
  delayMs: number;
  videoMs: number;
  /** Live flags, never saved. */
  generating: boolean;
  reading: boolean;
  locked: boolean;
}

export type SavedLtcSettings = Omit<LtcSettings, 'generating' | 'reading' | 'locked'>;

export interface LtcInfo {
  source: string | null;
  /** The input read; empty when nothing is read. */
  device: string;
  /** The input asked for. */
  requested: string;
  /** The input asked for is not there, so another one (or none) is read until it is back. */
  fallback: boolean;
  /** Nothing is read because the only other input carries the songs' own output. */
  ownOutput: boolean;
  channel: number;
  channels: number;
  sampleRate: number;
  measuredFps: number;
  level: number;
  drop: boolean;
  error: string | null;
}

export interface Panels {
  resolume: boolean;
  waveform: boolean;
  blackmagic: boolean;
  webremote: boolean;
  backup: boolean;
  touchosc: boolean;
}

export type SavedPanels = Omit<Panels, 'touchosc'>;

export type TransportMode = 'stopped' | 'playing' | 'paused';

/** Cue and clip maps are made without a prototype, so that no id can reach Object.prototype. */
export type CueMap = Record<CueId, Cue>;
export type ClipMap = Record<ClipId, Clip>;

/** What one undo step restores. */
export interface Snapshot {
  folders: Folder[];
  cues: CueMap;
  clips: ClipMap;
  musicLibrary: Song[];
  fps: number;
  activeFolderId: FolderId;
  /** The store's track list at the time (it is saved with the show). */
  tracks?: Track[];
}

export interface SelectedKeyframe {
  clipId: ClipId;
  index: number;
}

export interface SelectedKeyframes {
  clipId: ClipId;
  idx: number[];
}

export type KeyframeClipboard =
  | { multi: true; pts: Keyframe[]; span: number }
  | { multi?: false; t?: number; v: number };

/** One copied clip; pasted into the active folder relative to the smallest startFrame. */
export interface ClipClipboardEntry {
  startFrame: number;
  durationFrames: number;
  track: TrackId;
  trackName: string | null;
  trackKind: TrackKind | null;
  isMusic: boolean;
  musicId: SongId | null;
  audioUrl: string | null;
  audioData: string | null;
  audioMime: string | null;
  peaks: number[] | null;
  audioDuration: number | null;
  keyframes: Keyframe[] | null;
  /** A copy of the clip's cue (non-music clips). */
  cue: Cue | null;
  name: string;
  color: string;
  note?: string;
  startOnly?: true;
  hidden?: true;
  follow?: true;
  followSecs?: number;
  followMode?: FollowMode;
  followClips?: FollowClip[];
}

export interface CutMode {
  kind: 'cues' | 'clips' | 'music';
  ids: string[];
}

export type OscLogDir = string;

export interface OscLogEntry {
  id: string;
  /** Milliseconds since 1970. */
  t: number;
  dir: OscLogDir;
  msg: string;
}

export type PadMode = 'auto' | 'trigger' | 'hold';

export interface MidiRecPrefs {
  midi: boolean;
  osc: boolean;
  fire: boolean;
  shown: boolean;
  pad: PadMode;
  follow: boolean;
  replace: boolean;
}

export interface MidiRec extends MidiRecPrefs {
  armed: boolean;
}

export interface MidiRecInfo {
  ports: string[];
  open: string[];
  last: string;
  count: number;
  /** Resolume's MIDI map read at arming, or null. */
  map?: { preset: string; app: string; n: number } | null;
}

export interface BpmLink {
  connected: boolean;
  app: string;
  ver: string;
  presses: number;
}

export interface PadLink {
  connected: boolean;
  app: string;
  ver: string;
  layout: string;
  controller: string;
  pads: number;
  presses: number;
}

export interface NoteLaneEdit {
  musicId: SongId;
  blockId: string;
  itemId?: string;
}

/** The transport object registered by the transport module; seek is what song seeking uses. */
export interface RegisteredTransport {
  seek?: (frame: number) => unknown;
  [key: string]: unknown;
}

/** What the address picker heard of one OSC address since it opened (or was cleared). */
export interface OscSeenEntry {
  /** The last numeric value of the first argument, or null when none was a number. */
  value: number | null;
  count: number;
  firstAt: number;
  lastAt: number;
  touchedAt: number;
  kind: 'int' | 'float' | 'string' | null;
  bg: boolean;
}

/** The project part of the store (what a load, a synced show or a new project replaces). */
export interface ProjectData {
  projectName: string;
  fps: number;
  offsetFrames: number;
  tracks: Track[];
  ltc: LtcSettings;
  panels: Panels;
  folders: Folder[];
  cues: CueMap;
  clips: ClipMap;
  musicLibrary: Song[];
  resolumeInstances: OscOut[];
  oscInputs: OscInput[];
  oscOutputs: OscOutputRow[];
  oscAddresses: OscAddressRow[];
  activeFolderId: FolderId;
}

/** Every state member of the store (its actions are declared beside it). */
export interface StoreData extends ProjectData {
  // transport mirror
  running: boolean;
  transportMode: TransportMode;
  recording: boolean;
  currentFrame: number;
  playingFolderId: FolderId | null;
  folderPlayheads: Record<FolderId, number>;
  /** Counts the transport's jumps (a seek, Stop, a start at a frame): the view brings the playhead into sight. */
  playheadJumps: number;
  autoTrigger: boolean;
  followModes: Record<string, FollowMode>;
  // selection and clipboards
  selectedClipId: ClipId | null;
  selectedClipIds: ClipId[];
  selectedCueId: CueId | null;
  selectedCueIds: CueId[];
  selectedMusicIds: SongId[];
  scissorMode: boolean;
  selectedKeyframe: SelectedKeyframe | null;
  selectedKeyframeIdx: SelectedKeyframes | null;
  keyframeClipboard: KeyframeClipboard | null;
  clipsClipboard: ClipClipboardEntry[] | null;
  cuesClipboard: Cue[] | null;
  musicClipboard: Song[] | null;
  cutMode: CutMode | null;
  // OSC picker
  oscPickerOpen: boolean;
  oscPickerForCue: CueId | null;
  oscPickerOpenedAt: number;
  oscSeen: Record<string, OscSeenEntry>;
  oscLearnArmed: boolean;
  oscLearnTarget: unknown;
  _lastLearnAt: number;
  _noCueNudgeAt: number;
  _floatHintAt: number;
  // interface flags
  focusedPanel: string | null;
  _transport: RegisteredTransport | null;
  zoom: number;
  showOscMonitor: boolean;
  counterScale: number;
  trackHeight: number;
  musicNotesFor: SongId | null;
  noteLaneEdit: NoteLaneEdit | null;
  clipNoteFor: ClipId | null;
  miniOpen: boolean;
  webRemoteRunning: boolean;
  webRemotePort: number | null;
  backupConfig: unknown;
  backupStatus: unknown;
  oscLog: OscLogEntry[];
  ltcInfo: LtcInfo;
  // link and recording groups
  midiRec: MidiRec;
  midiRecInfo: MidiRecInfo;
  bpmLink: BpmLink;
  padLink: PadLink;
  // history and dirty mark
  _history: Snapshot[];
  _future: Snapshot[];
  dirty: boolean;
}

/** The saved show, keys in the order they are written. */
export interface ProjectDocument {
  __format: 'orvalis-project';
  version: 1;
  savedAt: string;
  projectName: string;
  fps: number;
  offsetFrames: number;
  tracks: Track[];
  ltc: SavedLtcSettings;
  panels: SavedPanels;
  folders: Folder[];
  cues: Record<CueId, Cue>;
  clips: Record<ClipId, Clip>;
  musicLibrary: Song[];
  resolumeInstances: OscOut[];
  oscInputs: OscInput[];
  oscOutputs: OscOutputRow[];
  oscAddresses: OscAddressRow[];
  activeFolderId: FolderId;
}
