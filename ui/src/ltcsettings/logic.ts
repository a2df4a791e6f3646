// The LTC settings dialog's rules as plain functions: channel choices, device lists, the delay
// rows and their total, what Save writes and whether it restarts the reader, and the automatic
// measurement's request and texts. The components only wire these to the store and the page.

import { audioRefId } from '../document/audioRefs';
import type { Translate } from '../i18n';
import { clipsOfFolder } from '../model/helpers';
import type { LtcSettings, StoreData } from '../model/types';

export type { Translate };

export const DELAY_LIMIT_MS = 5000;
export const MAX_CHANNELS = 64;
export const FRAME_RATES = [23.976, 24, 25, 29.97, 30] as const;
export const MEASURE_SECONDS = [5, 8, 12, 20] as const;
export const DEFAULT_MEASURE_SECONDS = 8;
/** A measurement is trusted from this correlation score and this lead over the runner-up. */
export const SURE_SCORE = 0.3;
export const SURE_RATIO = 1.15;

const SINGLE = /^Input channel (\d+)$/;
const PAIR = /^Stereo \((\d+)\+(\d+)\)$/;

// ------------------------------------------------------------------ channels

/** "Input channel 1" … "Input channel n", then one stereo choice per complete pair. */
export function channelChoices(count: number): string[] {
  const n = clampChannels(count);
  const choices: string[] = [];
  for (let i = 1; i <= n; i++) choices.push(`Input channel ${i}`);
  for (let a = 1; a + 1 <= n; a += 2) choices.push(`Stereo (${a}+${a + 1})`);
  return choices;
}

export function clampChannels(count: unknown): number {
  const n = Math.round(Number(count));
  return Number.isFinite(n) ? Math.min(MAX_CHANNELS, Math.max(1, n)) : 2;
}

/**
 * A channel text in the interface language; texts of another form are shown as they are.
 * `single` names one channel (the measurement box says just "Channel n").
 */
export function channelText(
  choice: string,
  t: Translate,
  single: (n: string) => string = (n) => t('ltc.inputChannel', { n }),
): string {
  const one = SINGLE.exec(choice);
  if (one) return single(one[1]);
  const pair = PAIR.exec(choice);
  if (pair) return t('ltc.stereoPair', { a: pair[1], b: pair[2] });
  return choice;
}

/**
 * Keeps only the newest of overlapping answers: `take` applies an answer unless a newer `take`
 * or a `drop` came after it started.
 */
export function latestOnly() {
  let gen = 0;
  return {
    take<T>(answer: Promise<T>, apply: (value: T) => void): Promise<void> {
      const mine = ++gen;
      return answer.then((value) => {
        if (mine === gen) apply(value);
      });
    },
    drop(): void {
      gen += 1;
    },
  };
}

// ------------------------------------------------------------------ devices

export interface DeviceEntry {
  label: string;
  deviceId: string;
  channels?: number | null;
  def?: boolean;
  missing?: boolean;
  /** The choice "system default" itself, not a device. */
  systemDefault?: boolean;
}

export interface BackendDevice {
  name: string;
  channels?: number;
  is_default?: boolean;
}

export interface DeviceLists {
  inputs: DeviceEntry[];
  outputs: DeviceEntry[];
}

/** The back end's device list, read leniently: anything unreadable gives nothing. */
export function backendDevices(reply: unknown): { inputs: BackendDevice[]; outputs: BackendDevice[] } {
  const read = (list: unknown): BackendDevice[] =>
    Array.isArray(list)
      ? list
          .filter((d): d is Record<string, unknown> => !!d && typeof d === 'object' && typeof d.name === 'string')
          .map((d) => ({
            name: d.name as string,
            channels: typeof d.channels === 'number' && Number.isFinite(d.channels) ? d.channels : undefined,
            is_default: d.is_default === true,
          }))
      : [];
  const r = reply && typeof reply === 'object' ? (reply as Record<string, unknown>) : {};
  return { inputs: read(r.inputs), outputs: read(r.outputs) };
}

/** The web view's device with exactly that name, else the first whose name contains it or is contained in it. */
function pageIdFor(name: string, page: readonly DeviceEntry[]): string {
  const exact = page.find((d) => d.label === name);
  if (exact) return exact.deviceId;
  const near = page.find((d) => d.label !== '' && name !== '' && (d.label.includes(name) || name.includes(d.label)));
  return near?.deviceId ?? '';
}

/** The back end's lists when it named any device (with the web view's ids), else the web view's. */
export function mergeDevices(
  backend: { inputs: BackendDevice[]; outputs: BackendDevice[] },
  page: DeviceLists,
): DeviceLists {
  if (backend.inputs.length + backend.outputs.length === 0) return page;
  const merge = (list: BackendDevice[], pageList: DeviceEntry[]): DeviceEntry[] =>
    list.map((d) => ({
      label: d.name,
      deviceId: pageIdFor(d.name, pageList),
      channels: d.channels ?? null,
      def: d.is_default === true,
    }));
  return { inputs: merge(backend.inputs, page.inputs), outputs: merge(backend.outputs, page.outputs) };
}

/** Unnamed devices are called "Audio input 1", "Audio output 2" … in the order listed. */
export function pageDevices(devices: readonly { kind: string; label: string; deviceId: string }[]): DeviceLists {
  const inputs: DeviceEntry[] = [];
  const outputs: DeviceEntry[] = [];
  for (const d of devices) {
    if (d.kind === 'audioinput') inputs.push({ label: d.label || `Audio input ${inputs.length + 1}`, deviceId: d.deviceId });
    else if (d.kind === 'audiooutput')
      outputs.push({ label: d.label || `Audio output ${outputs.length + 1}`, deviceId: d.deviceId });
  }
  return { inputs, outputs };
}

/** The list entry of a chosen device: by name, else by its web view id. */
export function findDevice(list: readonly DeviceEntry[], name: string, deviceId: string): DeviceEntry | undefined {
  return list.find((d) => d.label === name) ?? (deviceId ? list.find((d) => d.deviceId === deviceId) : undefined);
}

/** The list as shown: a chosen device that is not connected heads it, marked missing. */
export function withChosen(list: readonly DeviceEntry[], name: string, deviceId: string): DeviceEntry[] {
  if (!name || findDevice(list, name, deviceId)) return [...list];
  return [{ label: name, deviceId, channels: null, missing: true }, ...list];
}

/** The stored choice "system default": no name and no id, so it follows the system's default. */
export function isSystemDefault(name: string, deviceId: string): boolean {
  return name === '' && deviceId === '';
}

/**
 * The device the first non-empty list arrives with: the chosen one when listed, else the
 * system default, else the first; null for an empty list and for the choice "system default",
 * which stays unnamed: naming the device that is the default now would keep the songs (or the
 * LTC input) on it after the system's default changes.
 */
export function firstFillChoice(list: readonly DeviceEntry[], name: string, deviceId: string): DeviceEntry | null {
  if (list.length === 0 || isSystemDefault(name, deviceId)) return null;
  return findDevice(withChosen(list, name, deviceId), name, deviceId) ?? list.find((d) => d.def) ?? list[0];
}

/** The list entry a stored choice stands for now: for "system default", the system's default. */
export function currentDevice(list: readonly DeviceEntry[], name: string, deviceId: string): DeviceEntry | undefined {
  return isSystemDefault(name, deviceId) ? list.find((d) => d.def) : findDevice(list, name, deviceId);
}

/** The choice that follows the system's default device: stored as no name and no id. */
export const SYSTEM_DEFAULT_CHOICE: DeviceEntry = { label: '', deviceId: '', systemDefault: true };

/**
 * What a device list offers, in order: "system default" always, whatever is chosen now (once a
 * device was chosen there was no way back to the default otherwise), then the devices as shown
 * by `withChosen`. A device without a name cannot be told from the default and is left out.
 */
export function deviceChoices(list: readonly DeviceEntry[], name: string, deviceId: string): DeviceEntry[] {
  return [SYSTEM_DEFAULT_CHOICE, ...withChosen(list, name, deviceId).filter((d) => d.label !== '')];
}

/** The select's value for a stored choice: the listed device's name (found by name or id), else the stored name. */
export function choiceValue(list: readonly DeviceEntry[], name: string, deviceId: string): string {
  if (isSystemDefault(name, deviceId)) return '';
  return findDevice(list, name, deviceId)?.label ?? name;
}

/** The choice a select's value (a device's name; empty for "system default") stands for. */
export function choiceOf(choices: readonly DeviceEntry[], value: string): DeviceEntry | undefined {
  return choices.find((d) => d.label === value);
}

export function deviceOptionText(entry: DeviceEntry, t: Translate): string {
  if (entry.systemDefault) return t('ltc.systemDefault');
  let text = entry.label;
  if (typeof entry.channels === 'number' && entry.channels > 0) text += ' — ' + t('ltc.channelsShort', { n: entry.channels });
  if (entry.def) text += ' ' + t('ltc.systemDefault');
  if (entry.missing) text += ' ' + t('ltc.notConnected');
  return text;
}

// ------------------------------------------------------------------ delays

export function clampDelay(value: unknown): number {
  const n = Math.round(Number(value));
  if (!Number.isFinite(n)) return 0;
  return Math.min(DELAY_LIMIT_MS, Math.max(-DELAY_LIMIT_MS, n));
}

/** The project rate as whole frames per second; 25 when unknown. */
export function wholeFps(fps: unknown): number {
  const n = Math.round(Number(fps));
  return Number.isFinite(n) && n > 0 ? n : 25;
}

/** One frame in whole milliseconds at the project rate. */
export function frameMs(fps: unknown): number {
  return Math.round(1000 / wholeFps(fps));
}

export type DelayStep = '-1f' | '+1f' | '-10' | '+10';

export function stepDelay(value: number, step: DelayStep, fps: unknown): number {
  const by = step === '-1f' ? -frameMs(fps) : step === '+1f' ? frameMs(fps) : step === '-10' ? -10 : 10;
  return clampDelay(clampDelay(value) + by);
}

export function totalBadgeText(delayMs: number, videoMs: number, fps: unknown, t: Translate): string {
  const total = clampDelay(delayMs) + clampDelay(videoMs);
  if (total === 0) return t('ltcDelay.none');
  const ms = Math.abs(total);
  const f = ((ms * wholeFps(fps)) / 1000).toFixed(1);
  return t(total > 0 ? 'ltcDelay.totalEarly' : 'ltcDelay.totalLate', { ms, f });
}

// ------------------------------------------------------------------ save

type RunFlags = 'reading' | 'generating' | 'locked' | 'multitrackEnable';
export type LtcDraftPatch = Omit<LtcSettings, RunFlags>;

/** The draft without the run-time flags, which belong to the reader, not to the dialog. */
export function savedPart(draft: LtcSettings): LtcDraftPatch {
  const { reading: _r, generating: _g, locked: _l, multitrackEnable: _m, ...rest } = draft;
  return rest;
}

/**
 * What the dialog writes back: the draft without the run-time flags, and without the frame rate
 * unless the operator chose one (the dialog shows the show's rate until then).
 */
export function savedPatch(draft: LtcSettings, framesChosen: boolean): Partial<LtcSettings> {
  const patch: Partial<LtcSettings> = savedPart(draft);
  if (!framesChosen) delete patch.frames;
  return patch;
}

/** What the reader was started with changed: it must start again to read the new choice. */
export function readerChanged(stored: LtcSettings, draft: LtcSettings, framesChosen = true): boolean {
  return (
    stored.audioInput !== draft.audioInput ||
    stored.channel !== draft.channel ||
    stored.inputDeviceId !== draft.inputDeviceId ||
    (framesChosen && stored.frames !== draft.frames)
  );
}

export interface SaveDeps {
  ltc: () => LtcSettings;
  fps: () => number;
  updateLtc: (patch: Partial<LtcSettings>) => void;
  setFps: (fps: number) => Promise<void>;
  setLtcActive: (on: boolean) => Promise<void>;
  log: (dir: string, msg: string) => void;
  t: Translate;
}

/**
 * Save: writes the draft, makes the project rate follow a frame rate the operator chose, closes,
 * then restarts a running reader when what it reads changed. A failure is logged, not shown.
 * Without a chosen rate the show keeps its own: a new show at 30 fps stays at 30.
 */
export async function saveDraft(
  draft: LtcSettings,
  deps: SaveDeps,
  close: () => void,
  framesChosen: boolean,
): Promise<void> {
  const stored = deps.ltc();
  const restart = stored.reading && readerChanged(stored, draft, framesChosen);
  try {
    deps.updateLtc(savedPatch(draft, framesChosen));
    const fpsDone = framesChosen ? deps.setFps(draft.frames) : Promise.resolve();
    close();
    await fpsDone;
    if (restart) await deps.setLtcActive(true);
  } catch (error) {
    deps.log('!', deps.t('ltc.logError', { error: error instanceof Error ? error.message : String(error) }));
  }
}

/** The multitrack switch: switching on saves the draft first (the dialog stays open). */
export async function switchReading(on: boolean, draft: LtcSettings, deps: SaveDeps, framesChosen: boolean): Promise<void> {
  try {
    if (on) {
      deps.updateLtc(savedPatch(draft, framesChosen));
      if (framesChosen && draft.frames !== deps.fps()) await deps.setFps(draft.frames);
    }
    await deps.setLtcActive(on);
  } catch {
    // The reader reports its own failures; the switch shows the store's state.
  }
}

// ------------------------------------------------------------------ measurement

export interface MeasureChoice {
  /** Input name; empty: the LTC input. */
  input: string;
  channel: string;
  secs: number;
}

export function initialMeasureChannel(ltcChannel: string): string {
  return ltcChannel === 'Input channel 2' ? 'Input channel 1' : 'Input channel 2';
}

export interface MeasureReq {
  device: string;
  channel: string;
  secs: number;
  audioId: string;
  clipAbsStart: number;
  audioOffset: number;
  fps: number;
  ltcChannel: string | null;
}

export type MeasureState = Pick<
  StoreData,
  'ltc' | 'fps' | 'currentFrame' | 'folders' | 'clips' | 'musicLibrary' | 'playingFolderId' | 'activeFolderId'
>;

/**
 * The request for the song under the playhead, or the text key of why there is none. The
 * playhead is taken back by the compensation in effect, so the song is the one that sounds.
 */
export function measureRequest(
  state: MeasureState,
  draftInput: string,
  choice: MeasureChoice,
): { req: MeasureReq } | { errorKey: 'ltcDelay.needLtc' | 'ltcDelay.needSong' } {
  if (!state.ltc.reading || !state.ltc.locked) return { errorKey: 'ltcDelay.needLtc' };
  const fps = wholeFps(state.fps);
  const folderId = state.playingFolderId ?? state.activeFolderId;
  const folder = state.folders.find((f) => f.id === folderId);
  if (!folder) return { errorKey: 'ltcDelay.needSong' };
  const position = state.currentFrame - ((state.ltc.delayMs + state.ltc.videoMs) / 1000) * fps;
  const clip = clipsOfFolder(state.clips, folder.id).find(
    (c) => c.isMusic && c.startFrame <= position && position < c.startFrame + c.durationFrames,
  );
  if (!clip) return { errorKey: 'ltcDelay.needSong' };
  const song = state.musicLibrary.find((s) => s.id === clip.musicId);
  const audioId = audioRefId(song?.dataUrl) ?? audioRefId(clip.audioData);
  if (!audioId) return { errorKey: 'ltcDelay.needSong' };
  const sameInput = choice.input === '' || choice.input === state.ltc.audioInput;
  return {
    req: {
      device: choice.input || draftInput || '',
      channel: choice.channel,
      secs: choice.secs || DEFAULT_MEASURE_SECONDS,
      audioId,
      clipAbsStart: (folder.offsetFrames || 0) + clip.startFrame,
      audioOffset: Math.max(0, Number(clip.audioOffset) || 0),
      fps,
      ltcChannel: sameInput ? state.ltc.channel : null,
    },
  };
}

export interface MeasureResult {
  text: string;
  sure: boolean;
  /** Milliseconds the LTC arrives after the sound, for Apply; null for a failure. */
  advanceMs: number | null;
}

export function measureResult(reply: unknown, t: Translate): MeasureResult {
  const r = reply && typeof reply === 'object' ? (reply as Record<string, unknown>) : {};
  const advance = Number(r.advanceMs);
  if (!Number.isFinite(advance)) return { text: measureErrorText('nothing to compare', t), sure: false, advanceMs: null };
  const score = Number(r.score) || 0;
  const ratio = Number(r.ratio) || 0;
  const sure = score >= SURE_SCORE && ratio >= SURE_RATIO;
  const pct = Math.round(Math.min(1, Math.max(0, score)) * 100);
  const ms = Math.round(advance);
  let text = advance >= 0 ? t('ltcDelay.resultLate', { ms }) : t('ltcDelay.resultEarly', { ms: -ms });
  text += ' · ' + t('ltcDelay.confidence', { pct });
  if (!sure) text += ' — ' + t('ltcDelay.unsure');
  return { text, sure, advanceMs: ms };
}

const ERROR_PATTERNS: readonly [readonly string[], string][] = [
  [['not a wav'], 'ltcDelay.errFormat'],
  [['nothing to compare', 'no sound on this channel'], 'ltcDelay.errNoSound'],
  [['ltc is not running', 'ltc stopped'], 'ltcDelay.needLtc'],
  [['no audio input device'], 'ltcDelay.errNoDevice'],
  [['no audio arrived', 'cannot start capture', 'cannot open the input'], 'ltcDelay.errNoAudio'],
  [['song is not loaded'], 'ltcDelay.needSong'],
];

/** A measurement failure in the operator's words; an unknown failure as it came. */
export function measureErrorText(error: string, t: Translate): string {
  const lower = error.toLowerCase();
  const hit = ERROR_PATTERNS.find(([patterns]) => patterns.some((p) => lower.includes(p)));
  return hit ? t(hit[1]) : error;
}
