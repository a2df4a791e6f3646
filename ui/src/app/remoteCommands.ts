// The actions of the web remote page and the mini window ("play", "sel:<folder>", ...). Both
// reach the main window as texts; this runs one of them through the transport registered in
// the store, exactly as the toolbar would.

import { mapWith } from '../model/maps';
import type { FolderId, StoreData, TransportMode } from '../model/types';

/** The transport operations the remote actions use (registered in the store as `_transport`). */
export interface RemoteTransport {
  playSmart(): unknown;
  pause(): unknown;
  stop(): unknown;
  playFolder(folderId: FolderId): unknown;
  seek(frame: number): unknown;
  resume(): unknown;
}

type RemoteState = Pick<
  StoreData,
  | '_transport'
  | 'folders'
  | 'activeFolderId'
  | 'running'
  | 'transportMode'
  | 'playingFolderId'
  | 'folderPlayheads'
  | 'currentFrame'
  | 'ltc'
>;

type RemotePatch = Partial<
  Pick<StoreData, 'transportMode' | 'playingFolderId' | 'folderPlayheads' | 'currentFrame'>
>;

export interface RemoteCommandDeps {
  getState(): RemoteState;
  setState(patch: RemotePatch): void;
  setActiveFolder(folderId: FolderId): void;
  /** Switches LTC reading on or off. */
  setLtcActive(on: boolean): unknown;
}

const TRANSPORT_OPERATIONS: (keyof RemoteTransport)[] = ['playSmart', 'pause', 'stop', 'playFolder', 'seek', 'resume'];

function transportOf(state: RemoteState): RemoteTransport | null {
  const candidate = state._transport as Record<string, unknown> | null;
  if (!candidate) return null;
  return TRANSPORT_OPERATIONS.every((name) => typeof candidate[name] === 'function')
    ? (candidate as unknown as RemoteTransport)
    : null;
}

/**
 * Waits for one transport operation. They change the store before their first await, so the
 * next step sees their effect; a failure of the clock commands behind them is theirs to ignore.
 */
async function run(operation: () => unknown): Promise<void> {
  try {
    await operation();
  } catch {
    // The store stays authoritative; the next operation sends the clock commands again.
  }
}

/** A remote frame number: the integer the text starts with, at least 0; 0 when there is none. */
export function remoteFrame(text: string): number {
  const frame = Number.parseInt(text, 10);
  return Number.isFinite(frame) ? Math.max(0, frame) : 0;
}

/** "<folder id>:<frame>"; the frame is after the last colon. */
function folderAndFrame(rest: string): { folderId: string; frame: number } {
  const colon = rest.lastIndexOf(':');
  if (colon < 0) return { folderId: rest, frame: 0 };
  return { folderId: rest.slice(0, colon), frame: remoteFrame(rest.slice(colon + 1)) };
}

const LTC_ACTIONS: Record<string, (reading: boolean) => boolean> = {
  'ltc:toggle': (reading) => !reading,
  'ltc:on': () => true,
  'ltc:off': () => false,
};

function setPaused(deps: RemoteCommandDeps, folderId: FolderId): void {
  const patch: RemotePatch = { transportMode: 'paused' as TransportMode, playingFolderId: folderId };
  deps.setState(patch);
}

/** Runs one remote action; unknown actions and actions naming a missing folder do nothing. */
export async function handleRemoteCommand(action: unknown, deps: RemoteCommandDeps): Promise<void> {
  const text = typeof action === 'string' ? action.trim() : '';
  const transport = transportOf(deps.getState());
  if (!transport || text === '') return;

  const ltcWanted = Object.prototype.hasOwnProperty.call(LTC_ACTIONS, text) ? LTC_ACTIONS[text] : null;
  if (ltcWanted) {
    const reading = !!deps.getState().ltc.reading;
    const wanted = ltcWanted(reading);
    if (wanted !== reading) await run(() => deps.setLtcActive(wanted));
    return;
  }

  const colon = text.indexOf(':');
  const verb = colon < 0 ? text : text.slice(0, colon);
  const rest = colon < 0 ? '' : text.slice(colon + 1);
  const exists = (folderId: string): boolean => deps.getState().folders.some((folder) => folder.id === folderId);

  // The timecode decides while LTC is read; only the folder shown may still change.
  if (deps.getState().ltc.reading && verb !== 'sel') return;

  switch (verb) {
    case 'play':
      if (colon < 0) await run(() => transport.playSmart());
      return;
    case 'pause':
      if (colon < 0) await run(() => transport.pause());
      return;
    case 'stop':
      if (colon < 0) await run(() => transport.stop());
      return;
    case 'sel':
      if (exists(rest)) deps.setActiveFolder(rest);
      return;
    case 'folder':
      if (exists(rest)) await run(() => transport.playFolder(rest));
      return;
    case 'scrub': {
      const { folderId, frame } = folderAndFrame(rest);
      if (exists(folderId)) await scrub(deps, transport, folderId, frame);
      return;
    }
    case 'jump': {
      const { folderId, frame } = folderAndFrame(rest);
      if (exists(folderId)) await jump(deps, transport, folderId, frame);
      return;
    }
    default:
      return;
  }
}

/** Moves a folder's playhead without playing it; the folder is then the paused one. */
async function scrub(deps: RemoteCommandDeps, transport: RemoteTransport, folderId: FolderId, frame: number): Promise<void> {
  if (deps.getState().activeFolderId !== folderId) {
    if (deps.getState().running) await run(() => transport.pause());
    deps.setActiveFolder(folderId);
    await run(() => transport.seek(frame));
    setPaused(deps, folderId);
    return;
  }
  await run(() => transport.seek(frame));
  const state = deps.getState();
  if (!state.running && (state.transportMode !== 'paused' || state.playingFolderId !== folderId)) {
    setPaused(deps, folderId);
  }
}

/** Moves a folder's playhead and keeps playing when the clock ran. */
async function jump(deps: RemoteCommandDeps, transport: RemoteTransport, folderId: FolderId, frame: number): Promise<void> {
  const ran = deps.getState().running;
  if (deps.getState().activeFolderId !== folderId) {
    if (ran) await run(() => transport.pause());
    deps.setActiveFolder(folderId);
  }
  if (!ran) {
    await run(() => transport.seek(frame));
    setPaused(deps, folderId);
    return;
  }
  if (deps.getState().running) {
    await run(() => transport.seek(frame));
    return;
  }
  const state = deps.getState();
  deps.setState({
    folderPlayheads: mapWith(state.folderPlayheads, folderId, frame),
    playingFolderId: folderId,
    transportMode: 'paused',
    currentFrame: frame,
  });
  await run(() => transport.resume());
}
