
// The pad-light desk's link: its status in the store, its pad table, and the lamps of its pads,
// lit while the clips they recorded play (reported by the back end's cue reports).
import { bridge as pageBridge, type Bridge } from '../bridge';
import { onCueReport } from '../model/live';
import { entryOf } from '../model/maps';
import type { Clip, PadLink } from '../model/types';
import { useStore } from '../store';
import { companions as pageCompanions, type Companions } from './hooks';
import { startLinkPoll } from './linkPoll';
import type { LinkClock } from './bpmLink';

export const PAD_POLL_MS = 1500;
export const LAMP_MIN_MS = 150;
export const LAMP_MAX_MS = 10 * 60 * 1000;

export interface LampIo {
  light(key: string, on: boolean): void;
  dark(): void;
  clock: LinkClock;
}

const pageClock: LinkClock = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** How long a trigger clip lights its pad: its length, 150 ms at least, 10 minutes at most. */
export function lampMs(durationFrames: number, fps: number): number {
  const rate = fps > 0 ? fps : 30;
  const ms = durationFrames > 0 ? (durationFrames * 1000) / rate : 1000;
  return Math.min(LAMP_MAX_MS, Math.max(LAMP_MIN_MS, Math.round(ms)));
}

const ids = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

interface HookState {
  clips?: Record<string, Clip>;
  fps?: number;
}

/** The lamp key of a reported clip id, or null when its clip has no lamp. */
function lampOf(id: string, clips: Record<string, Clip>, hasLamp: (key: string) => boolean): string | null {
  const hash = id.indexOf('#');
  const clip = entryOf(clips, hash < 0 ? id : id.slice(0, hash));
  const key = clip && typeof clip.plKey === 'string' ? clip.plKey : '';
  return key && hasLamp(key) ? key : null;
}

export function readPadStatus(raw: unknown): PadLink {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const str = (v: unknown): string => (typeof v === 'string' ? v : '');
  const n = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const layout =
    typeof r.layout === 'string'
      ? r.layout
      : r.layout && typeof r.layout === 'object'
        ? str((r.layout as Record<string, unknown>).name)
        : '';
  return {
    connected: r.connected === true,
    app: str(r.app),
    ver: str(r.ver),
    layout,
    controller: str(r.controller),
    pads: n(r.pads),
    presses: n(r.presses),
  };
}

function samePad(a: PadLink, b: PadLink): boolean {
  return (Object.keys(a) as (keyof PadLink)[]).every((k) => a[k] === b[k]);
}

export type PadBridge = Pick<
  Bridge,
  'padLight' | 'padDark' | 'padLinkStatus' | 'padLinkPads' | 'onPadLink' | 'onPadPads'
>;

export interface PadLinkDeps {
  bridge: PadBridge;
  /** Where the lamps go; by default the bridge's pad commands on the page's timers. */
  lampIo?: LampIo;
  /** The MIDI REC session's companion side, which holds the pad table. */
  companions: Companions;
}

/** The pad-light link of one page: its lamps with their timers and its start. */
export function createPadLink(deps: PadLinkDeps) {
  const linkBridge = deps.bridge;
  const { padLightCount, padLightLamp, setPadLightPads, registerCompanionHooks } = deps.companions;

  const defaultIo: LampIo = {
    light: (key, on) => void Promise.resolve(linkBridge.padLight(key, on)).catch(() => undefined),
    dark: () => void Promise.resolve(linkBridge.padDark()).catch(() => undefined),
    clock: pageClock,
  };

  const io: LampIo = deps.lampIo ?? defaultIo;

  /** Lit lamps: key -> off timer (null: lit until the clip's let-go). */
  const lamps = new Map<string, unknown>();

  function litLamps(): string[] {
    return [...lamps.keys()];
  }

  function stopTimer(key: string): void {
    const timer = lamps.get(key);
    if (timer !== null && timer !== undefined) io.clock.clearTimeout(timer);
  }

  function lightLamp(key: string, ms: number | null): void {
    stopTimer(key);
    const timer =
      ms === null
        ? null
        : io.clock.setTimeout(() => {
            if (!lamps.has(key)) return;
            lamps.delete(key);
            io.light(key, false);
          }, ms);
    lamps.set(key, timer);
    io.light(key, true);
  }

  function darkenLamp(key: string): void {
    if (!lamps.has(key)) return;
    stopTimer(key);
    lamps.delete(key);
    io.light(key, false);
  }

  /** Drops every timer without a word to the desk. */
  function forgetLamps(): void {
    for (const key of lamps.keys()) stopTimer(key);
    lamps.clear();
  }

  /** The transport stopped: every lamp goes dark in one message. */
  function allDark(): void {
    if (lamps.size === 0) return;
    forgetLamps();
    io.dark();
  }

  /** The cue-report listener: lets-go darken, fired clips light for their length, held ones until let go. */
  function padLightHook(report: unknown, state?: unknown): void {
    const r = report && typeof report === 'object' ? (report as Record<string, unknown>) : {};
    const s = (state && typeof state === 'object' ? state : {}) as HookState;
    const full = useStore.getState();
    const clips = s.clips ?? full.clips;
    const fps = typeof s.fps === 'number' ? s.fps : full.fps;
    for (const id of ids(r.up)) {
      const key = lampOf(id, clips, padLightLamp);
      if (key) darkenLamp(key);
    }
    for (const id of ids(r.ids)) {
      const key = lampOf(id, clips, padLightLamp);
      const hash = id.indexOf('#');
      const clip = entryOf(clips, hash < 0 ? id : id.slice(0, hash));
      if (key && clip) lightLamp(key, lampMs(clip.durationFrames, fps));
    }
    for (const id of ids(r.down)) {
      const key = lampOf(id, clips, padLightLamp);
      if (key) lightLamp(key, null);
    }
  }

  /** Applies a status: the store, the cue-report listener on a change of connected, the pad table. */
  function applyPadStatus(status: PadLink, fetchPads: () => Promise<unknown>): void {
    const before = useStore.getState().padLink;
    if (!samePad(status, before)) useStore.setState({ padLink: status });
    if (status.connected !== before.connected) {
      if (status.connected) onCueReport(padLightHook, 'padlight');
      else {
        onCueReport(null, 'padlight');
        forgetLamps();
      }
    }
    if (status.connected && status.pads > 0 && padLightCount() === 0) {
      void fetchPads()
        .then((reply) => {
          if (reply) setPadLightPads(reply);
        })
        .catch(() => undefined);
    }
  }

  let started = false;

  /** Once per page: the link status, the pad table and the lamps. The stop is for tests. */
  function startPadLink(): () => void {
    if (started) return () => {};
    started = true;
    registerCompanionHooks();
    const fetchPads = (): Promise<unknown> => Promise.resolve(linkBridge.padLinkPads());
    const unlisten = [
      linkBridge.onPadLink((raw) => applyPadStatus(readPadStatus(raw), fetchPads)),
      linkBridge.onPadPads((payload) => {
        try {
          setPadLightPads(payload);
        } catch (error) {
          console.error(error);
        }
      }),
    ];
    const stopPoll = startLinkPoll(async () => {
      const status = readPadStatus(await linkBridge.padLinkStatus());
      const now = useStore.getState().padLink;
      const changed =
        status.connected !== now.connected ||
        (status.connected && (status.layout !== now.layout || status.pads !== now.pads || status.ver !== now.ver));
      if (changed) applyPadStatus(status, fetchPads);
    }, PAD_POLL_MS);
    const unsubscribe = useStore.subscribe((next, prev) => {
      if (next.padLink.connected && prev.running && !next.running) allDark();
    });
    return () => {
      stopPoll();
      unsubscribe();
      for (const off of unlisten) void Promise.resolve(off).then((stop) => stop());
      onCueReport(null, 'padlight');
      forgetLamps();
      started = false;
    };
  }

  return { startPadLink, applyPadStatus, padLightHook, lightLamp, darkenLamp, forgetLamps, allDark, litLamps };
}

export type PadLinkModule = ReturnType<typeof createPadLink>;

/** The page's pad-light link. */
export const padLink: PadLinkModule = createPadLink({ bridge: pageBridge, companions: pageCompanions });
