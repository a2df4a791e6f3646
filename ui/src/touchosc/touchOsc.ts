// The tablet module: loads the TouchOSC layout the user picked, keeps Resolume's MIDI map beside
// it, follows the tablet's MIDI (presence, pressed controls) and opens the panel when the tablet
// shows up, unless the user closed the panel in this session.

import { bridge, errorText, type Bridge } from '../bridge';
import type { Unlisten } from '../host';
import { parseResolumeMap } from '../midirec/resolumeMap';
import { useStore } from '../store/useStore';
import { clickControl as clickControlWith, type ClickResult } from './click';
import { onPage, parseLayout } from './layout';
import { controlsForKeyIn, devNormName, matchLayout, targetsOf } from './match';
import { useTouchOsc } from './state';
import type { LayoutNode, PanelPickHook, TabletPressHook, ToscMap } from './types';

export { settingOf, type ClickResult } from './click';
export { onPage, parseLayout } from './layout';
export { devNormName, matchLayout, targetsOf } from './match';
export { initialTouchOsc, useTouchOsc } from './state';

export type ToscBridge = Pick<
  Bridge,
  | 'touchoscRead'
  | 'touchoscModified'
  | 'touchoscPick'
  | 'touchoscListen'
  | 'midiList'
  | 'resolumeMidiMap'
  | 'onTouchOscMidi'
>;

export interface TouchOscDeps {
  io: ToscBridge;
  /** The module's monotonic time in ms: a wall-clock step must not light or dim a control. */
  now: () => number;
}

export const STORAGE_KEY = 'orvl.touchosc';
export const REFRESH_MS = 3000;
/** A tablet message this long after the last one refreshes presence and port. */
const PRESENCE_MS = 500;
/** A control pressed again this soon keeps its first mark. */
const RELIT_MS = 150;

interface Stored {
  path?: string;
  open?: boolean;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readStored(): Stored {
  try {
    const raw = JSON.parse(storage()?.getItem(STORAGE_KEY) ?? 'null') as unknown;
    if (!raw || typeof raw !== 'object') return {};
    const r = raw as Record<string, unknown>;
    return {
      path: typeof r.path === 'string' ? r.path : undefined,
      open: typeof r.open === 'boolean' ? r.open : undefined,
    };
  } catch {
    return {};
  }
}

function writeStored(part: Stored): void {
  try {
    storage()?.setItem(STORAGE_KEY, JSON.stringify({ ...readStored(), ...part }));
  } catch {
    // A full or blocked storage only loses the remembered layout.
  }
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
};

/**
 * The tablet module of one page: its session (listening, the user's close, loads, the refresh
 * timer, the tablet's MIDI subscription) lives in the object, made once per page.
 */
export function createTouchOsc(deps: TouchOscDeps) {
  const { io, now: toscNow } = deps;
  // The cue lights' hooks: a control given to a cue here, a pad pressed on the tablet.
  const lightHooks: { onPick: PanelPickHook | null; onPress: TabletPressHook | null } = {
    onPick: null,
    onPress: null,
  };

  // --- listening -----------------------------------------------------------------------------

  let listening: boolean | null = null;

  /** Tells the back end to pass the tablet's MIDI on while a layout is loaded. */
  function syncListen(): void {
    const on = useTouchOsc.getState().layout !== null;
    if (on === listening) return;
    listening = on;
    void Promise.resolve()
      .then(() => io.touchoscListen(on))
      .catch(() => undefined);
  }

  // --- layout --------------------------------------------------------------------------------

  let loadGeneration = 0;

  /** Reads and parses a layout file; false (with the store's error set) when it cannot be read. */
  async function loadLayout(path: string): Promise<boolean> {
    const generation = ++loadGeneration;
    try {
      const reply = (await io.touchoscRead(path)) as Record<string, unknown> | null;
      const layout = parseLayout(text(reply?.xml));
      if (generation !== loadGeneration) return false;
      const loaded = text(reply?.path) || path;
      const before = useTouchOsc.getState();
      useTouchOsc.setState({
        path: loaded,
        name: text(reply?.name),
        layout,
        modified: num(reply?.modified),
        error: '',
        pages: loaded === before.path ? before.pages : new Map(),
      });
      writeStored({ path: loaded });
      syncListen();
      return true;
    } catch (error) {
      if (generation !== loadGeneration) return false;
      const before = useTouchOsc.getState();
      // Another file's layout is not shown under this file's name.
      const keep =
        path === before.path ? {} : { layout: null, name: '', modified: 0, pages: new Map<string, number>() };
      useTouchOsc.setState({ ...keep, path, error: errorText(error) || '?' });
      syncListen();
      return false;
    }
  }

  /** The native open dialog; a chosen file is loaded, a cancelled dialog gives false. */
  async function pickLayout(): Promise<boolean> {
    let path = '';
    try {
      path = text(await io.touchoscPick());
    } catch {
      path = '';
    }
    return path ? loadLayout(path) : false;
  }

  // --- Resolume's map ------------------------------------------------------------------------

  function toscMapOf(reply: unknown): ToscMap | null {
    const error = reply && typeof reply === 'object' ? text((reply as Record<string, unknown>).error) : '';
    const parsed = parseResolumeMap(reply);
    if (parsed) return { ...parsed, error };
    if (!error) return null;
    return { byKey: new Map(), preset: '', app: '', n: 0, modified: 0, inputs: [], error };
  }

  /** Keeps a newly read map only when it tells something new (it is rebuilt on every read). */
  function _setMap(reply: unknown): ToscMap | null {
    const next = toscMapOf(reply);
    const prev = useTouchOsc.getState().map;
    const changed =
      !prev ||
      !next ||
      prev.modified !== next.modified ||
      prev.n !== next.n ||
      prev.preset !== next.preset ||
      prev.error !== next.error;
    if (changed) useTouchOsc.setState({ map: next });
    return useTouchOsc.getState().map;
  }

  async function refreshMap(): Promise<ToscMap | null> {
    let reply: unknown = null;
    try {
      reply = await io.resolumeMidiMap();
    } catch {
      reply = null;
    }
    return _setMap(reply);
  }

  /** The map's device the loaded layout matched, or "". */
  function layoutDevice(): string {
    const { layout, map } = useTouchOsc.getState();
    return layout ? matchLayout(layout, map).device : '';
  }

  /** The ids of the loaded layout's controls that send this map key ("note:1:36"). */
  function controlsForMapKey(key: string): string[] {
    const { layout, map } = useTouchOsc.getState();
    if (!layout) return [];
    return controlsForKeyIn(layout, matchLayout(layout, map).base, key);
  }

  // --- panel ---------------------------------------------------------------------------------

  /** The user closed the panel in this session: the tablet no longer opens it. */
  let userClosed = false;
  let autoOpening = false;

  function setPanel(on: boolean): void {
    useStore.getState().setPanel('touchosc', on);
  }

  function openByItself(): void {
    if (userClosed || useStore.getState().panels.touchosc) return;
    autoOpening = true;
    try {
      setPanel(true);
    } finally {
      autoOpening = false;
    }
  }

  function panelChanged(open: boolean): void {
    if (!open && !autoOpening) userClosed = true;
    writeStored({ open });
  }

  function setLightHooks(onPick: PanelPickHook | null, onPress: TabletPressHook | null): void {
    lightHooks.onPick = onPick;
    lightHooks.onPress = onPress;
  }

  // --- the tablet's MIDI ---------------------------------------------------------------------

  const LIT_KINDS: Record<string, 'note' | 'cc' | 'pc' | 'pb'> = { on: 'note', cc: 'cc', pc: 'pc', pb: 'pb' };

  /** One `touchosc-midi` event {kind, ch, num, val, port}. */
  function _midi(message: unknown): void {
    if (!message || typeof message !== 'object') return;
    const m = message as Record<string, unknown>;
    const now = toscNow();
    const kindText = text(m.kind);
    const ch = num(m.ch);
    const n = num(m.num);
    const val = num(m.val);
    const port = text(m.port);

    const s = useTouchOsc.getState();
    if (!s.present || now - s.lastMsgAt > PRESENCE_MS || (port !== '' && port !== s.port)) {
      useTouchOsc.setState({ lastMsgAt: now, port: port || s.port, present: true });
    }

    const kind = Object.prototype.hasOwnProperty.call(LIT_KINDS, kindText) ? LIT_KINDS[kindText] : undefined;
    if (s.layout && kind) {
      const key = `${kind}:${ch}:${kind === 'pb' ? 0 : n}`;
      const ids = controlsForMapKey(key);
      const lit = useTouchOsc.getState().lit;
      const fresh = ids.filter((id) => !(now - (lit.get(id) ?? -Infinity) < RELIT_MS));
      if (fresh.length > 0) {
        const next = new Map(lit);
        for (const id of fresh) next.set(id, now);
        useTouchOsc.setState({ lit: next });
      }
    }

    if ((kindText === 'on' || (kindText === 'cc' && val > 0)) && lightHooks.onPress) {
      lightHooks.onPress({ kind: kindText === 'on' ? 'note' : 'cc', ch, num: n });
    }
    openByItself();
  }

  // --- the refresh ----------------------------------------------------------------------------

  /** Finds the tablet's port among the MIDI inputs; its appearance opens the panel. */
  async function scanPorts(): Promise<void> {
    let reply: unknown = null;
    try {
      reply = await io.midiList();
    } catch {
      reply = null;
    }
    const ports = reply && typeof reply === 'object' ? (reply as Record<string, unknown>).ports : null;
    const names = Array.isArray(ports) ? ports.filter((p): p is string => typeof p === 'string') : [];
    const device = devNormName(layoutDevice());
    const port = names.find((p) => {
      const norm = devNormName(p);
      return norm.includes('touchosc') || (device !== '' && norm.includes(device));
    });
    const s = useTouchOsc.getState();
    const present = port !== undefined;
    if (present !== s.present || (present && port !== s.port)) {
      useTouchOsc.setState(present ? { present, port } : { present });
      if (present && !s.present) openByItself();
    }
  }

  let ticking = false;

  /**
   * One round of the 3 s refresh: map and layout file while the panel shows, listening, ports. The
   * first round reads the map whether the panel shows or not.
   */
  async function _tick(firstRound = false): Promise<void> {
    if (ticking) return;
    ticking = true;
    try {
      const open = useStore.getState().panels.touchosc;
      if (open || firstRound) await refreshMap();
      if (open) {
        const { path, modified } = useTouchOsc.getState();
        if (path) {
          let time = 0;
          try {
            time = num(await io.touchoscModified(path));
          } catch {
            time = 0;
          }
          if (time !== 0 && time !== modified && path === useTouchOsc.getState().path) await loadLayout(path);
        }
      }
      syncListen();
      await scanPorts();
    } finally {
      ticking = false;
    }
  }

  // --- start and stop -------------------------------------------------------------------------

  let timer: ReturnType<typeof setInterval> | null = null;
  let unsubscribePanel: (() => void) | null = null;
  let unlistenMidi: Unlisten | null = null;
  let subscribing = 0;

  function startTouchOsc(): void {
    const stored = readStored();
    if (stored.path && !useTouchOsc.getState().layout) void loadLayout(stored.path);
    if (stored.open === true) setPanel(true);

    if (!unsubscribePanel) {
      unsubscribePanel = useStore.subscribe((state, prev) => {
        if (state.panels.touchosc !== prev.panels.touchosc) panelChanged(state.panels.touchosc);
      });
      const generation = ++subscribing;
      void io
        .onTouchOscMidi((payload) => _midi(payload))
        .then((unlisten) => {
          if (generation === subscribing && unsubscribePanel) unlistenMidi = unlisten;
          else unlisten();
        })
        .catch(() => undefined);
      syncListen();
    }

    if (!timer) {
      void _tick(true);
      timer = setInterval(() => void _tick(), REFRESH_MS);
    }
  }

  function stopTouchOsc(): void {
    if (timer) clearInterval(timer);
    timer = null;
    unsubscribePanel?.();
    unsubscribePanel = null;
    subscribing += 1;
    unlistenMidi?.();
    unlistenMidi = null;
    if (listening !== false) {
      void Promise.resolve()
        .then(() => io.touchoscListen(false))
        .catch(() => undefined);
    }
    listening = false;
  }

  /** Gives the selected cue the action of a control; the cue lights hear of the pick. */
  function clickControl(node: LayoutNode, value?: number): ClickResult {
    return clickControlWith(node, value, { now: toscNow(), onPick: lightHooks.onPick });
  }

  return {
    useTouchOsc,
    parseLayout,
    loadLayout,
    pickLayout,
    matchLayout,
    targetsOf,
    onPage,
    clickControl,
    controlsForMapKey,
    layoutDevice,
    devNormName,
    refreshMap,
    setPanel,
    setLightHooks,
    startTouchOsc,
    stopTouchOsc,
    now: toscNow,
    _setMap,
    _midi,
    _tick,
  };
}

export type TouchOsc = ReturnType<typeof createTouchOsc>;

/** The page's tablet module (also the debug handle's `touchOsc`). */
export const touchOsc: TouchOsc = createTouchOsc({ io: bridge, now: () => performance.now() });
