// The main page's one door to the back end. Every method waits until the back end is known to
// be present or absent, builds the command's argument object from plain parameters (coerced so
// that the back end's strict JSON readers accept them) and returns the reply. Without a back
// end (a plain browser preview) each method answers its fixed fallback so the interface still
// renders. The mini window does not use this object: it calls the host directly.

import { getHost, type InvokeOptions, type OrvHost, type Unlisten } from './host';

export const coerce = {
  num: (value: unknown): number => Number(value),
  /** Truncated to a 32-bit integer; NaN gives 0. */
  int: (value: unknown): number => Number(value) | 0,
  flag: (value: unknown): boolean => Boolean(value),
  /** Absent and empty values give the empty text. */
  text: (value: unknown): string => (value === undefined || value === null ? '' : String(value)),
  list: <T>(value: Iterable<T> | null | undefined): T[] => (value == null ? [] : Array.from(value)),
  /** num, with `fallback` for anything that is not a number. */
  numOr: (value: unknown, fallback: number): number => {
    const n = Number(value);
    return Number.isNaN(n) ? fallback : n;
  },
  /** Rounded to a whole number no lower than `least`; `fallback` for anything not a number. */
  wholeAtLeast: (value: unknown, least: number, fallback: number): number => {
    const n = Math.round(Number(value));
    return Number.isNaN(n) ? fallback : Math.max(least, n);
  },
};

/** The back end rejects with plain text; anything else thrown on the way is reduced to text. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * One row of the command table.
 * - `args` builds the argument object (absent: the command takes none);
 * - `offline` answers without a back end (throwing makes the method reject);
 * - `onFailure` is 'rejects' (the back end's text is passed on) or quiet with a fallback value;
 * - `reply` reshapes a successful reply (absent: passed on as decoded).
 */
export interface CommandRow<A extends unknown[], R> {
  cmd: string;
  args?: (...params: A) => Record<string, unknown>;
  offline: (...params: A) => R;
  onFailure: 'rejects' | { quiet: R };
  reply?: (reply: unknown) => R;
}

function command<A extends unknown[], R>(row: CommandRow<A, R>): CommandRow<A, R> {
  return row;
}

export interface EventRow<P> {
  event: string;
  payload: (raw: unknown) => P;
}

function event<P>(row: EventRow<P>): EventRow<P> {
  return row;
}

const nothing = (): void => undefined;

const DESKTOP_ONLY_CHASE = 'the native LTC chase needs the desktop application';
const DESKTOP_ONLY_LTC = 'LTC reading needs the desktop application';

const fails = (text: string) => (): never => {
  throw text;
};

/** A quiet row without a reply worth passing on. */
function fireAndForget<A extends unknown[]>(
  cmd: string,
  args?: (...params: A) => Record<string, unknown>,
): CommandRow<A, void> {
  return { cmd, args, offline: nothing, onFailure: { quiet: undefined }, reply: nothing };
}

/** A quiet status query: the same empty value without a back end and on failure. */
function query<R>(cmd: string, empty: () => R): CommandRow<[], R> {
  return { cmd, offline: empty, onFailure: { quiet: empty() } };
}

/** A user operation: its failure is passed on so that the caller can show it. */
function operation<A extends unknown[], R>(
  cmd: string,
  offline: (...params: A) => R,
  args?: (...params: A) => Record<string, unknown>,
): CommandRow<A, R> {
  return { cmd, args, offline, onFailure: 'rejects' };
}

/** Any byte reply as a byte array; an empty or unrecognised reply gives null. */
export function toBytes(reply: unknown): Uint8Array | null {
  let bytes: Uint8Array | null = null;
  if (reply instanceof ArrayBuffer) bytes = new Uint8Array(reply);
  else if (ArrayBuffer.isView(reply))
    bytes = new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  else if (Array.isArray(reply) && reply.every((v) => typeof v === 'number')) bytes = Uint8Array.from(reply);
  return bytes && bytes.length > 0 ? bytes : null;
}

export const COMMANDS = {
  oscSend: command<[host: unknown, port: unknown, address: string, args?: unknown[]], unknown>({
    cmd: 'osc_send',
    args: (host, port, address, args = []) => ({
      host: coerce.text(host).trim(),
      port: coerce.int(port),
      address,
      args,
    }),
    offline: (host, port, address, args = []) => {
      console.log('[mock OSC →]', `${coerce.text(host).trim()}:${coerce.int(port)}`, address, args);
      return args.length;
    },
    onFailure: 'rejects',
  }),
  oscStartListener: operation<[port: unknown], unknown>(
    'osc_start_listener',
    (port) => void console.log('[mock OSC listener on]', port),
    (port) => ({ port: coerce.num(port) }),
  ),
  oscResListen: operation<[port: unknown], unknown>(
    'osc_res_listen',
    () => 0,
    (port) => ({ port: coerce.numOr(port, 0) }),
  ),
  oscSetForward: fireAndForget<[on: unknown]>('osc_set_forward', (on) => ({ on: coerce.flag(on) })),
  oscTargetsStatus: query<unknown>('osc_targets_status', () => []),
  oscSources: query<unknown>('osc_sources', () => []),
  oscDiscover: operation<[hosts: Iterable<unknown>, ports: Iterable<unknown>], unknown>(
    'osc_discover',
    () => null,
    (hosts, ports) => ({
      hosts: coerce.list(hosts).map(coerce.text),
      ports: coerce.list(ports).map(coerce.num),
    }),
  ),
  oscLinkTest: operation<[host: unknown, port: unknown], unknown>(
    'osc_link_test',
    () => null,
    (host, port) => ({ host: coerce.text(host), port: coerce.num(port) }),
  ),
  oscRouteCheck: command<[host: unknown], unknown>({
    cmd: 'osc_route_check',
    args: (host) => ({ host }),
    offline: () => null,
    onFailure: { quiet: null },
  }),
  oscStatus: query<unknown>('osc_status', () => [0, null, 0]),
  recOscSet: fireAndForget<[on: unknown]>('rec_osc_set', (on) => ({ on: coerce.flag(on) })),
  resolumeOscPrefs: query<unknown>('resolume_osc_prefs', () => null),
  resolumeMidiMap: query<unknown>('resolume_midi_map', () => null),
  midiList: query<unknown>('midi_list', () => ({ ports: [], open: [] })),
  midiSetEnabled: fireAndForget<[on: unknown]>('midi_set_enabled', (on) => ({ on: coerce.flag(on) })),
  midiInject: operation<[port: unknown, bytes: Iterable<number>], unknown>(
    'midi_inject',
    () => false,
    (port, bytes) => ({ port: coerce.text(port) || 'test', bytes: coerce.list(bytes) }),
  ),
  midiOutList: query<unknown>('midi_out_list', () => []),
  touchoscRead: operation<[path: unknown], unknown>('touchosc_read', fails('no app'), (path) => ({
    path: coerce.text(path),
  })),
  touchoscModified: command<[path: unknown], unknown>({
    cmd: 'touchosc_modified',
    args: (path) => ({ path: coerce.text(path) }),
    offline: () => 0,
    onFailure: { quiet: 0 },
  }),
  touchoscPick: query<unknown>('touchosc_pick', () => ''),
  touchoscListen: fireAndForget<[on: unknown]>('touchosc_listen', (on) => ({ on: coerce.flag(on) })),
  touchoscLights: operation<[device: unknown, msgs: unknown], unknown>(
    'touchosc_lights',
    () => 0,
    (device, msgs) => ({ device: coerce.text(device), msgs }),
  ),
  bpmLinkState: fireAndForget<[json: unknown]>('bpm_link_state', (json) => ({
    json: coerce.text(json) || '{}',
  })),
  bpmLinkStatus: query<unknown>('bpm_link_linked', () => null),
  padLinkStatus: query<unknown>('pad_link_status', () => null),
  padLinkPads: query<unknown>('pad_link_pads', () => null),
  padLight: fireAndForget<[key: unknown, on: unknown]>('pad_link_light', (key, on) => ({
    key: coerce.text(key),
    on: coerce.flag(on),
  })),
  padDark: fireAndForget<[]>('pad_link_dark'),
  ltcSetSchedule: operation<[schedule: unknown], unknown>(
    'ltc_set_schedule',
    fails(DESKTOP_ONLY_CHASE),
    (schedule) => ({ schedule }),
  ),
  ltcPatchSchedule: operation<[patch: unknown], unknown>(
    'ltc_patch_schedule',
    fails(DESKTOP_ONLY_CHASE),
    (patch) => ({ patch }),
  ),
  ltcClearSchedule: fireAndForget<[]>('ltc_clear_schedule'),
  schedPrefire: fireAndForget<[ids: Iterable<string> | null | undefined]>('sched_prefire', (ids) => ({
    ids: coerce.list(ids),
  })),
  schedForget: fireAndForget<[ids: Iterable<string> | null | undefined]>('sched_forget', (ids) => ({
    ids: coerce.list(ids),
  })),
  // Without a back end the four clock commands drive the preview clock (see createBridge).
  tcStart: operation<[], unknown>('tc_start', nothing),
  tcStop: operation<[], unknown>('tc_stop', nothing),
  tcSeek: operation<[frame: unknown, opts?: { scrub?: unknown }], unknown>(
    'tc_seek',
    nothing,
    (frame, opts) => ({ frame: seekFrame(frame), scrub: opts?.scrub !== false }),
  ),
  tcSetFps: operation<[fps: unknown], unknown>('tc_set_fps', nothing, (fps) => ({
    fps: previewFps(fps),
  })),
  tcSetOffset: operation<[frames: unknown], unknown>('tc_set_offset', nothing, (frames) => ({
    frames: coerce.wholeAtLeast(frames, 0, 0),
  })),
  ltcStartRead: operation<[cfg: unknown], unknown>('ltc_start_read', fails(DESKTOP_ONLY_LTC), (cfg) => ({
    cfg,
  })),
  ltcStop: operation<[], unknown>('ltc_stop', () => null),
  ltcStatus: query<unknown>('ltc_status', () => [false, false]),
  ltcSetComp: fireAndForget<[ms: unknown]>('ltc_set_comp', (ms) => ({ ms: coerce.numOr(ms, 0) })),
  ltcMeasure: operation<[req: unknown], unknown>('ltc_measure', fails('desktop app only'), (req) => ({
    req,
  })),
  scopeSet: fireAndForget<[on: unknown, device: unknown, channel: unknown]>(
    'scope_set',
    (on, device, channel) => ({
      on: coerce.flag(on),
      device: coerce.text(device),
      channel: coerce.text(channel),
    }),
  ),
  scopeGet: query<unknown>('scope_get', () => null),
  audioListDevices: query<unknown>('audio_list_devices', () => null),
  audioWave: command<[id: unknown, t0: unknown, t1: unknown, cols: unknown], Uint8Array | null>({
    cmd: 'audio_wave',
    args: (id, t0, t1, cols) => ({ id, t0, t1, cols: coerce.wholeAtLeast(cols, 1, 1) }),
    offline: () => null,
    onFailure: { quiet: null },
    reply: toBytes,
  }),
  audioAnalyze: command<[id: unknown, peaks?: unknown], unknown>({
    cmd: 'audio_analyze',
    args: (id, peaks = 1600) => ({ id, peaks }),
    offline: () => null,
    onFailure: { quiet: null },
  }),
  musicSetClips: fireAndForget<[folder: unknown, clips: Iterable<unknown> | null | undefined]>(
    'music_set_clips',
    (folder, clips) => ({ folder_id: typeof folder === 'string' && folder ? folder : null, clips: coerce.list(clips) }),
  ),
  musicSetOutput: fireAndForget<[name: unknown]>('music_set_output', (name) => ({ name: coerce.text(name) })),
  musicStatus: query<unknown>('music_status', () => null),
  saveProjectFile: operation<[path: unknown, light: unknown], unknown>(
    'save_project_file',
    fails('not in desktop app'),
    (path, light) => ({ path, light }),
  ),
  readProjectFile: operation<[path: unknown], unknown>(
    'read_project_file',
    fails('not in desktop app'),
    (path) => ({ path }),
  ),
  saveDialog: operation<[defaultName: unknown, folder?: unknown], unknown>(
    'save_dialog',
    () => '',
    (defaultName, folder = null) => ({
      defaultName,
      folder,
    }),
  ),
  openDialog: operation<[], unknown>('open_dialog', () => ''),
  pendingOpenPath: query<unknown>('pending_open_path', () => null),
  autosavePutState: operation<[state: unknown], unknown>(
    'autosave_put_state',
    () => null,
    (state) => ({
      state,
    }),
  ),
  autosaveLoad: operation<[], unknown>('autosave_load', () => null),
  autosaveLoadState: operation<[], unknown>('autosave_load_state', () => null),
  autosaveBootOk: operation<[], unknown>('autosave_boot_ok', () => null),
  autosaveFlush: operation<[], unknown>('autosave_flush', () => true),
  autosaveStatus: operation<[], unknown>('autosave_status', () => null),
  webStart: operation<[port: unknown], unknown>(
    'web_start',
    (port) => `http://127.0.0.1:${coerce.num(port)} (the web server runs only in the desktop application)`,
    (port) => ({ port: coerce.num(port) }),
  ),
  webStop: operation<[], unknown>('web_stop', () => null),
  webLocalIp: operation<[], unknown>('web_local_ip', () => 'localhost'),
  webListIps: operation<[], unknown>('web_list_ips', () => [{ name: 'local', ip: '127.0.0.1' }]),
  webDiag: query<unknown>('web_diag', () => null),
  webSelftest: operation<[port: unknown], unknown>('web_selftest', fails('browser preview'), (port) => ({
    port: coerce.num(port),
  })),
  webFixFirewall: operation<[], unknown>('web_fix_firewall', fails('browser preview')),
  webPollCommands: operation<[], unknown>('web_poll_commands', () => []),
  webSetState: operation<[json: unknown], unknown>('web_set_state', nothing, (json) => ({ json })),
  sessionPutLight: operation<[light: unknown, keep?: unknown], unknown>(
    'session_put_light',
    () => null,
    (light, keep) => ({ light, keep: keep || [] }),
  ),
  sessionGetLight: command<[], unknown>({
    cmd: 'session_get_light',
    offline: () => null,
    onFailure: 'rejects',
  }),
  miniToggle: command<[show?: unknown], boolean>({
    cmd: 'mini_toggle',
    // null asks the back end to toggle; any other value is an explicit open or close.
    args: (show) => ({ show: show === null || show === undefined ? null : coerce.flag(show) }),
    offline: () => false,
    onFailure: 'rejects',
    reply: (reply) => reply === true,
  }),
  miniIsOpen: command<[], boolean>({
    cmd: 'mini_is_open',
    offline: () => false,
    onFailure: { quiet: false },
    reply: (reply) => reply === true,
  }),
  miniSetState: fireAndForget<[json: unknown]>('mini_set_state', (json) => ({ json: coerce.text(json) })),
  quitAck: fireAndForget<[]>('quit_ack'),
  confirmQuit: command<[], boolean>({
    cmd: 'confirm_quit',
    offline: () => false,
    onFailure: { quiet: false },
    // The caller only learns whether the request went through (if not, it closes the window).
    reply: () => true,
  }),
  revealInFinder: fireAndForget<[path: unknown]>('reveal_in_finder', (path) => ({ path })),
  setUiStrings: fireAndForget<[strings: Record<string, string>]>('set_ui_strings', (strings) => ({
    strings,
  })),
  backupGetConfig: operation<[], unknown>('backup_get_config', () => null),
  backupSetConfig: operation<[config: unknown], unknown>(
    'backup_set_config',
    () => null,
    (config) => ({
      config,
    }),
  ),
  backupStatus: operation<[], unknown>('backup_status', () => null),
  backupApplied: operation<[sh: unknown, from: unknown], unknown>(
    'backup_applied',
    () => null,
    (sh, from) => ({ sh: coerce.text(sh), from: coerce.text(from) }),
  ),
  backupSetFolder: operation<[folder: unknown], unknown>(
    'backup_set_folder',
    () => null,
    (folder) => ({
      folder: folder || null,
    }),
  ),
};

/** tc_seek's frame: whole, not negative, 0 for anything that is not a number. */
function seekFrame(frame: unknown): number {
  return coerce.wholeAtLeast(frame, 0, 0);
}

/** tc_set_fps's rate: whole, at least 1, 30 for anything that is not a number. */
function previewFps(fps: unknown): number {
  return coerce.wholeAtLeast(fps, 1, 30);
}

const passOn = (raw: unknown): unknown => raw;

export const EVENTS = {
  onTick: event<unknown>({ event: 'timecode-tick', payload: passOn }),
  onClockCues: event<unknown>({ event: 'clock-cues', payload: passOn }),
  onLtcCues: event<unknown>({ event: 'ltc-cues', payload: passOn }),
  onLtcFrame: event<unknown>({ event: 'ltc-frame', payload: passOn }),
  onLtcStop: event<unknown>({ event: 'ltc-stop', payload: passOn }),
  onLtcStatus: event<unknown>({ event: 'ltc-status', payload: passOn }),
  onOscIn: event<unknown>({ event: 'osc-in', payload: passOn }),
  onOscError: event<unknown>({ event: 'osc-error', payload: passOn }),
  onRecOsc: event<unknown>({ event: 'rec-osc', payload: passOn }),
  onMidiIn: event<unknown>({ event: 'midi-in', payload: passOn }),
  onTouchOscMidi: event<unknown>({ event: 'touchosc-midi', payload: passOn }),
  onBpmLink: event<unknown>({ event: 'bpm-link', payload: passOn }),
  onBpmPads: event<unknown>({ event: 'bpm-pads', payload: passOn }),
  onPadLink: event<unknown>({ event: 'padlight-link', payload: passOn }),
  onPadPads: event<unknown>({ event: 'padlight-pads', payload: passOn }),
  onMiniEdit: event<unknown>({ event: 'mini-edit', payload: passOn }),
  onMiniWindow: event<boolean>({ event: 'mini-window', payload: coerce.flag }),
  onWebRemoteCmd: event<unknown>({ event: 'web-remote-cmd', payload: passOn }),
  onMusicState: event<unknown>({ event: 'music-state', payload: passOn }),
  onMusicOutput: event<unknown>({ event: 'music-output', payload: passOn }),
};

export const BACKUP_EVENTS = ['backup-peers', 'backup-takeover', 'backup-show'] as const;
export type BackupEvent = (typeof BACKUP_EVENTS)[number];

type CommandMethods = {
  [K in keyof typeof COMMANDS]: (typeof COMMANDS)[K] extends CommandRow<infer A, infer R>
    ? (...params: A) => Promise<R>
    : never;
};

type EventMethods = {
  [K in keyof typeof EVENTS]: (typeof EVENTS)[K] extends EventRow<infer P>
    ? (handler: (payload: P) => void) => Promise<Unlisten>
    : never;
};

/** Bytes of an audio file as the page holds them. */
export type AudioBytes = Uint8Array | ArrayBuffer;

export interface AudioData {
  bytes: unknown;
  mime: unknown;
  size: unknown;
}

/** The shape of the back end's "timecode-tick", which the preview clock imitates. */
export interface PreviewTick {
  timecode: { hours: number; minutes: number; seconds: number; frames: number; fps: number };
  total_frames: number;
  running: boolean;
}

export type Bridge = CommandMethods &
  EventMethods & {
    /** Whether the back end is attached at this moment; does not wait. */
    readonly isDesktop: boolean;
    /** Resolves once the back end is attached (true) or given up on (false). */
    whenReady(): Promise<boolean>;
    /** Any command by name: rejects with the back end's text, or "no back end" without one. */
    call(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
    /** Any event by name; without a back end the handler is never called. */
    listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
    /** Stores an audio file in raw slices; resolves to the stored audio's id. */
    audioPut(bytes: AudioBytes, mime?: unknown): Promise<unknown>;
    /** The stored audio with its type and size, or null when there is none of that id. */
    audioGet(id: unknown): Promise<AudioData | null>;
    onBackupEvent(name: BackupEvent, handler: (payload: unknown) => void): Promise<Unlisten>;
  };

export interface BridgeEnv {
  findHost: () => OrvHost | null;
  sleep: (ms: number) => Promise<void>;
  /** The preview clock's animation frame: calls back with the current time in ms. */
  requestFrame?: (callback: (nowMs: number) => void) => void;
  /** The page's monotonic clock in ms. */
  now?: () => number;
}

// One attempt at load, then up to ATTACH_RETRIES more, ATTACH_RETRY_MS apart: a page without
// a back end answers every call after about 3 s, a page with one as soon as the host appears.
export const ATTACH_RETRIES = 30;
export const ATTACH_RETRY_MS = 100;

export const NO_BACK_END = 'no back end';

/** Request bodies of an upload stay below what the host accepts in one request. */
export const AUDIO_CHUNK_BYTES = 8 * 1024 * 1024;

export function previewTick(frame: number, fps: number, running: boolean): PreviewTick {
  const s = Math.floor(frame / fps);
  return {
    timecode: {
      hours: Math.floor(s / 3600),
      minutes: Math.floor((s % 3600) / 60),
      seconds: s % 60,
      frames: frame % fps,
      fps,
    },
    total_frames: frame,
    running,
  };
}

/**
 * Counts frames at the project rate without a back end, so that a preview of the page still
 * plays. Driven by animation frames; a fractional accumulator keeps the rate exact.
 */
class PreviewClock {
  frame = 0;
  fps = 30;
  running = false;
  readonly listeners = new Set<(tick: PreviewTick) => void>();
  private looping = false;
  private last = 0;
  private carry = 0;

  constructor(
    private readonly requestFrame: (callback: (nowMs: number) => void) => void,
    private readonly now: () => number,
  ) {}

  start(): void {
    this.running = true;
    if (this.looping) return;
    this.looping = true;
    this.last = this.now();
    this.requestFrame(this.step);
  }

  stop(): void {
    this.running = false;
  }

  seek(frame: number): void {
    this.frame = frame;
    this.emit();
  }

  private readonly step = (nowMs: number): void => {
    if (!this.running) {
      this.looping = false;
      return;
    }
    this.carry += ((nowMs - this.last) / 1000) * this.fps;
    this.last = nowMs;
    const whole = Math.floor(this.carry);
    this.carry -= whole;
    this.frame += whole;
    this.emit();
    this.requestFrame(this.step);
  };

  private emit(): void {
    const tick = previewTick(this.frame, this.fps, this.running);
    for (const listener of this.listeners) listener(tick);
  }
}

const defaultRequestFrame = (callback: (nowMs: number) => void): void => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(callback);
  else setTimeout(() => callback(performance.now()), 16);
};

export function createBridge(env: BridgeEnv): Bridge {
  let attached: OrvHost | null = null;
  const preview = new PreviewClock(
    env.requestFrame ?? defaultRequestFrame,
    env.now ?? (() => performance.now()),
  );

  const attempt = (): boolean => {
    try {
      attached = env.findHost() ?? attached;
    } catch {
      // A host that throws while being looked up counts as absent for this attempt.
    }
    return attached !== null;
  };

  const startup = (async () => {
    if (attempt()) return;
    for (let i = 0; i < ATTACH_RETRIES; i += 1) {
      await env.sleep(ATTACH_RETRY_MS);
      if (attempt()) return;
    }
  })();

  const whenReady = async (): Promise<boolean> => {
    await startup;
    // The host may have appeared after the last retry.
    return attached !== null || attempt();
  };

  const hostWhenReady = async (): Promise<OrvHost | null> => ((await whenReady()) ? attached : null);

  const commandMethod =
    <A extends unknown[], R>(row: CommandRow<A, R>, offline = row.offline) =>
    async (...params: A): Promise<R> => {
      const host = await hostWhenReady();
      if (!host) return offline(...params);
      try {
        const reply = row.args ? await host.invoke(row.cmd, row.args(...params)) : await host.invoke(row.cmd);
        return row.reply ? row.reply(reply) : (reply as R);
      } catch (error) {
        if (row.onFailure === 'rejects') throw errorText(error);
        return row.onFailure.quiet;
      }
    };

  const listen = async (name: string, handler: (payload: unknown) => void): Promise<Unlisten> => {
    const host = await hostWhenReady();
    if (!host) return () => {};
    return host.listen(name, handler);
  };

  const eventMethod =
    <P>(row: EventRow<P>) =>
    (handler: (payload: P) => void): Promise<Unlisten> =>
      listen(row.event, (raw) => handler(row.payload(raw)));

  const commands = Object.fromEntries(
    Object.entries(COMMANDS).map(([name, row]) => [
      name,
      commandMethod(row as CommandRow<unknown[], unknown>),
    ]),
  ) as CommandMethods;

  const events = Object.fromEntries(
    Object.entries(EVENTS).map(([name, row]) => [name, eventMethod(row as EventRow<unknown>)]),
  ) as EventMethods;

  // Without a back end the clock commands drive the preview clock instead.
  const clock: Partial<CommandMethods> = {
    tcStart: commandMethod(COMMANDS.tcStart, () => preview.start()),
    tcStop: commandMethod(COMMANDS.tcStop, () => preview.stop()),
    tcSeek: commandMethod(COMMANDS.tcSeek, (frame) => preview.seek(seekFrame(frame))),
    tcSetFps: (fps) => {
      // The preview counts at the project's rate whether or not a back end answers.
      preview.fps = previewFps(fps);
      return commandMethod(COMMANDS.tcSetFps)(fps);
    },
  };

  const onTick = async (handler: (payload: unknown) => void): Promise<Unlisten> => {
    const host = await hostWhenReady();
    if (host) return host.listen(EVENTS.onTick.event, handler);
    preview.listeners.add(handler);
    return () => void preview.listeners.delete(handler);
  };

  const audioPut = async (bytes: AudioBytes, mime?: unknown): Promise<unknown> => {
    const host = await hostWhenReady();
    if (!host) return null;
    const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    let upload: unknown;
    try {
      upload = await host.invoke('audio_begin', {
        mime: coerce.text(mime) || 'application/octet-stream',
        size: data.byteLength,
      });
    } catch (error) {
      throw errorText(error);
    }
    try {
      for (let at = 0; at < data.byteLength; at += AUDIO_CHUNK_BYTES) {
        const slice = data.subarray(at, Math.min(at + AUDIO_CHUNK_BYTES, data.byteLength));
        await host.invoke('audio_chunk', slice, { headers: { 'x-upload': String(upload) } });
      }
      return await host.invoke('audio_end', { upload, size: data.byteLength });
    } catch (error) {
      // The back end drops the partial upload; the first failure is the one worth showing.
      await host.invoke('audio_abort', { upload }).catch(() => undefined);
      throw errorText(error);
    }
  };

  const audioGet = async (id: unknown): Promise<AudioData | null> => {
    const host = await hostWhenReady();
    if (!host) return null;
    try {
      const info = (await host.invoke('audio_info', { id })) as { mime?: unknown; size?: unknown } | null;
      if (info === null || info === undefined) return null;
      const data = await host.invoke('audio_get', { id });
      return { bytes: data, mime: info.mime, size: info.size };
    } catch (error) {
      throw errorText(error);
    }
  };

  return {
    ...commands,
    ...events,
    ...clock,
    onTick,
    audioPut,
    audioGet,
    onBackupEvent: (name, handler) => listen(name, handler),
    get isDesktop() {
      return attached !== null;
    },
    whenReady,
    async call(cmd, args, options) {
      const host = await hostWhenReady();
      if (!host) throw NO_BACK_END;
      try {
        return await host.invoke(cmd, args, options);
      } catch (error) {
        throw errorText(error);
      }
    },
    listen,
  };
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export const bridge: Bridge = createBridge({ findHost: getHost, sleep });
