// What the recorder's tests share (no tests here): a back end that answers every command at once,
// the fake clock the recorder runs on, the show playing under it, and the take read back.
import { vi } from 'vitest';
import type { Clip, Cue, MidiRecPrefs } from '../model/types';
import { useStore } from '../store';
import { store } from '../store/testKit';
import { pageClock } from './clock';
import type { RecBridge } from './core-state';
import { createMidiRec, type MidiRecSession } from './midiRec';
import type { ClipRec } from './types';

/** The page's "midi-in" and "rec-osc" handlers, as the module installs them on the bridge. */
export interface RecHandlers {
  midi?: (payload: unknown) => void;
  osc?: (payload: unknown) => void;
}

export interface FakeBridgeOptions {
  /** The MIDI ports the back end lists, and which of them are open (all listed ones unless told). */
  ports?: string[];
  open?: string[];
  /** The back end's answer for Resolume's MIDI map, asked at each arming; null unless told. */
  map?: () => unknown;
  /** Hears each command the recorder sends, by its back-end name. */
  onCommand?: (cmd: string, arg: unknown) => void;
}

export function fakeRecBridge(options: FakeBridgeOptions = {}): { bridge: RecBridge; handlers: RecHandlers } {
  const handlers: RecHandlers = {};
  const ports = options.ports ?? [];
  const command = (cmd: string, copy: (arg: unknown) => unknown = (arg) => arg) => (arg: unknown) => {
    options.onCommand?.(cmd, copy(arg));
    return Promise.resolve();
  };
  // The id lists are copied as sent: the recorder may reuse its array afterwards.
  const ids = (arg: unknown) => [...(arg as string[])];
  const bridge = {
    recOscSet: command('rec_osc_set'),
    midiSetEnabled: command('midi_set_enabled'),
    midiList: () => Promise.resolve({ ports, open: options.open ?? ports }),
    schedPrefire: command('sched_prefire', ids),
    schedForget: command('sched_forget', ids),
    resolumeMidiMap: () => Promise.resolve(options.map?.() ?? null),
    onMidiIn: (handler: (payload: unknown) => void) => ((handlers.midi = handler), Promise.resolve(() => undefined)),
    onRecOsc: (handler: (payload: unknown) => void) => ((handlers.osc = handler), Promise.resolve(() => undefined)),
  } as unknown as RecBridge;
  return { bridge, handlers };
}

/** Fake timers from `now`, and a fresh session on `bridge` whose clock runs on them. */
export function startRecRig(bridge: RecBridge, now: number): MidiRecSession {
  vi.useFakeTimers({ now });
  return createMidiRec({ bridge, clock: { ...pageClock, now: () => Date.now() } });
}

/** Disarms the session, and takes back the fake timers. */
export function stopRecRig(session: MidiRecSession): void {
  session.setRecArmed(false);
  vi.useRealTimers();
}

/** The active folder playing at `frame`, the recorder disarmed with both sources on, pads judged on their own. */
export function playingAt(frame: number, fps: number, prefs: Partial<MidiRecPrefs> = {}): void {
  useStore.setState({
    fps,
    running: true,
    transportMode: 'playing',
    playingFolderId: store().activeFolderId,
    currentFrame: frame,
    midiRec: { ...store().midiRec, armed: false, midi: true, osc: true, pad: 'auto', fire: false, ...prefs },
  });
}

/** `ms` of page time; a running show moves on by whole frames at `fps`. */
export function advance(ms: number, fps = 30): void {
  const s = store();
  if (s.running) useStore.setState({ currentFrame: s.currentFrame + Math.round((ms * fps) / 1000) });
  vi.advanceTimersByTime(ms);
}

/**
 * Show time that follows page time, at `fps`, from where `play` started it, stepped in 10 ms
 * ticks as the transport's would; the back end's clock runs 250 ms behind the page's, so that
 * its stamps must be mapped and not taken as they are.
 */
export function showClock(fps: number) {
  let from = { frame: 0, at: 0 };
  const frameNow = (): number => from.frame + ((Date.now() - from.at) * fps) / 1000;
  return {
    frameNow,
    backendMs: (): number => Date.now() - 250,
    play(frame: number): void {
      from = { frame, at: Date.now() };
      useStore.setState({ fps, running: true, playingFolderId: store().activeFolderId, currentFrame: frame });
    },
    advance(ms: number): void {
      for (let i = 0; i < ms; i += 10) {
        vi.advanceTimersByTime(Math.min(10, ms - i));
        useStore.setState({ currentFrame: Math.floor(frameNow()) });
      }
    },
  };
}

export const recClips = (): Clip[] => Object.values(store().clips).filter((c) => c.recd);
export const cueOf = (clip: Clip): Cue => store().cues[clip.cueId as string];
export const recOf = (clip: Clip): ClipRec => (clip.rec ?? {}) as ClipRec;
