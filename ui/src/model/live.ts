
// Run-time registries beside the store: clips fired or muted by the interface, the providers
// and listeners recording and cue firing register, and the OSC send wrapper.
import { errorText } from '../bridge';
import { backend } from './backend';
import { isRecCue } from './helpers';
import { storeLog, storeState } from './storeRef';
import type { ClipId, CueId, CueMap, ClipMap, Folder, OscArg, StoreData } from './types';

type KeptCueProvider = () => Iterable<CueId>;

function usedCueIds(clips: ClipMap, ignore: ReadonlySet<ClipId> = new Set()): Set<CueId> {
  const used = new Set<CueId>();
  for (const clip of Object.values(clips)) {
    if (!ignore.has(clip.id) && clip.cueId) used.add(clip.cueId);
  }
  return used;
}

export type CueReportListener = (report: unknown) => void;

export type CuesSentHook = (messages: { address: string; args: OscArg[] }[]) => void;

// --- OSC sending ---
const SEND_ERROR_GAP_MS = 2000;

const COALESCE_TICK_MS = 33;

// --- blob URLs of songs and music clips ---
type BlobState = Pick<StoreData, 'musicLibrary' | 'clips' | 'clipsClipboard' | 'musicClipboard'>;

export function blobUrlsOf(state: BlobState): Set<string> {
  const urls = new Set<string>();
  const add = (value: unknown): void => {
    if (typeof value === 'string' && value.startsWith('blob:')) urls.add(value);
  };
  for (const song of state.musicLibrary) add(song.url);
  for (const clip of Object.values(state.clips)) add(clip.audioUrl);
  for (const entry of state.clipsClipboard ?? []) add(entry.audioUrl);
  for (const song of state.musicClipboard ?? []) add(song.url);
  return urls;
}

const REVOKE_DELAY_MS = 2500;

function revokeLater(urls: string[]): void {
  setTimeout(() => {
    for (const url of urls) {
      try {
        URL.revokeObjectURL(url);
      } catch {
        // nothing to release
      }
    }
  }, REVOKE_DELAY_MS);
}

export interface LiveDeps {
  /** Sends one OSC message (the back end's "osc_send"). */
  oscSend: (host: string, port: number, address: string, args: OscArg[]) => Promise<unknown>;
  /** Writes a line to the OSC log. */
  log: (dir: string, msg: string) => void;
  /** Monotonic milliseconds, for the limit on logged send errors. */
  now: () => number;
  /** The store's state, once the store exists. */
  state: () => Pick<StoreData, 'running' | 'currentFrame'> | null;
}

/**
 * The run-time registries of one page's store: the clips fired, muted and prefired by the
 * interface, what recording and the links register, the OSC send with its coalescing, and
 * where dropped blob URLs go.
 */
export function createLive(deps: LiveDeps) {
  /** Clips the interface has fired in the current pass; they do not fire again until passed anew. */
  const firedClips = new Set<ClipId>();

  /** Clips whose OSC the interface holds back. */
  const mutedClips = new Set<ClipId>();

  /** Clips the interface fired itself, to be reported to the engine so it does not fire them too. */
  const prefireCandidates = new Set<ClipId>();

  // The live frame the interface's cue firing has handled; it runs ahead of currentFrame.
  let liveFrame: number | null = null;

  function setLiveFrame(frame: number | null): void {
    liveFrame = frame;
  }

  /** Where the show is now: the live frame while running, else the store's frame. */
  function livePlayhead(): number {
    const state = deps.state();
    if (!state) return 0;
    return state.running && liveFrame !== null ? liveFrame : state.currentFrame;
  }

  function markClipFired(id: ClipId): void {
    firedClips.add(id);
  }

  let mutedChanged: (() => void) | null = null;

  /** Called when the muted set changes, so the schedule is pushed again at once. */
  function setMutedChangedListener(listener: (() => void) | null): void {
    mutedChanged = typeof listener === 'function' ? listener : null;
  }

  function muteClips(ids: Iterable<ClipId>): number {
    let added = 0;
    for (const id of ids) {
      if (!mutedClips.has(id)) {
        mutedClips.add(id);
        added += 1;
      }
    }
    if (added > 0) mutedChanged?.();
    return added;
  }

  function unmuteClips(ids?: Iterable<ClipId>): number {
    let removed = 0;
    if (ids === undefined) {
      removed = mutedClips.size;
      mutedClips.clear();
    } else {
      for (const id of ids) if (mutedClips.delete(id)) removed += 1;
    }
    if (removed > 0) mutedChanged?.();
    return removed;
  }

  let keptCueProvider: KeptCueProvider | null = null;

  function setKeptCueProvider(provider: unknown): void {
    keptCueProvider = typeof provider === 'function' ? (provider as KeptCueProvider) : null;
  }

  /** The cue ids recording keeps alive; a failing provider counts as none. */
  function keptCues(): Set<CueId> {
    if (!keptCueProvider) return new Set();
    try {
      return new Set(keptCueProvider());
    } catch {
      return new Set();
    }
  }

  /**
   * Deletes from a working copy of the state every recording-made cue among cueIds that no clip
   * uses and recording does not keep. The copy's cues map and folders are replaced, never edited.
   */
  function dropOrphanRecCues(
    copy: { cues: CueMap; clips: ClipMap; folders: Folder[] },
    cueIds: Iterable<CueId>,
  ): number {
    const used = usedCueIds(copy.clips);
    const kept = keptCues();
    const gone = new Set<CueId>();
    for (const id of cueIds) {
      const cue = Object.prototype.hasOwnProperty.call(copy.cues, id) ? copy.cues[id] : undefined;
      if (cue && isRecCue(cue) && !used.has(id) && !kept.has(id)) gone.add(id);
    }
    if (gone.size === 0) return 0;
    const cues: CueMap = Object.create(null);
    for (const [id, cue] of Object.entries(copy.cues)) if (!gone.has(id)) cues[id] = cue;
    copy.cues = cues;
    copy.folders = copy.folders.map((folder) =>
      folder.children.some((id) => gone.has(id))
        ? { ...folder, children: folder.children.filter((id) => !gone.has(id)) }
        : folder,
    );
    return gone.size;
  }

  function orphanRecCues(state: Pick<StoreData, 'cues' | 'clips'>, ignoreClipIds: Iterable<ClipId> = []): CueId[] {
    const used = usedCueIds(state.clips, new Set(ignoreClipIds));
    const kept = keptCues();
    return Object.values(state.cues)
      .filter((cue) => isRecCue(cue) && !used.has(cue.id) && !kept.has(cue.id))
      .map((cue) => cue.id);
  }

  const cueReportListeners = new Map<string, CueReportListener>();

  function onCueReport(listener: unknown, key = 'padlight'): void {
    if (typeof listener === 'function') cueReportListeners.set(key, listener as CueReportListener);
    else cueReportListeners.delete(key);
  }

  let cuesSentHook: CuesSentHook | null = null;

  function onCuesSent(hook: unknown): void {
    cuesSentHook = typeof hook === 'function' ? (hook as CuesSentHook) : null;
  }

  function cuesSentHookOf(): CuesSentHook | null {
    return cuesSentHook;
  }

  let lastSendErrorAt = -Infinity;

  /** Sends one message; a rejected send is logged at most once every 2 s and never thrown. */
  async function sendOsc(host: unknown, port: unknown, address: string, args: OscArg[]): Promise<void> {
    const hostText = String(host ?? '').trim();
    const portNumber = Number(port) | 0;
    try {
      await deps.oscSend(hostText, portNumber, address, args);
    } catch (error) {
      const now = deps.now();
      if (now - lastSendErrorAt < SEND_ERROR_GAP_MS) return;
      lastSendErrorAt = now;
      deps.log('!', `OSC → ${hostText}:${portNumber} ${address}: ${errorText(error)}`);
    }
  }

  const coalesced = new Map<string, { host: unknown; port: unknown; address: string; args: OscArg[] }>();

  let coalesceTimer: ReturnType<typeof setInterval> | null = null;

  /**
   * With coalesce, only the latest message per target and address goes out on each 33 ms tick,
   * so a fader moved continuously reaches Resolume about 30 times a second.
   */
  function queueOsc(host: unknown, port: unknown, address: string, args: OscArg[], coalesce = false): void {
    if (!coalesce) {
      void sendOsc(host, port, address, args);
      return;
    }
    coalesced.set(`${String(host)}:${String(port)}|${address}`, { host, port, address, args });
    if (coalesceTimer !== null) return;
    coalesceTimer = setInterval(() => {
      if (coalesced.size === 0) {
        if (coalesceTimer !== null) clearInterval(coalesceTimer);
        coalesceTimer = null;
        return;
      }
      const batch = [...coalesced.values()];
      coalesced.clear();
      for (const message of batch) void sendOsc(message.host, message.port, message.address, message.args);
    }, COALESCE_TICK_MS);
  }

  let releaseUrls: (urls: string[]) => void = revokeLater;

  /**
   * Where dropped blob URLs go, at once (the audio reference module registers itself: it forgets
   * them at once and revokes them after its own delay).
   */
  function setBlobReleaser(release: ((urls: string[]) => void) | null): void {
    releaseUrls = release ?? revokeLater;
  }

  /** Hands over the blob URLs the old state held and the new one does not; revoked 2.5 s later. */
  function revokeDropped(oldState: BlobState, newState: BlobState): void {
    const kept = blobUrlsOf(newState);
    const dropped = [...blobUrlsOf(oldState)].filter((url) => !kept.has(url));
    if (dropped.length === 0) return;
    releaseUrls(dropped);
  }

  return {
    firedClips,
    mutedClips,
    prefireCandidates,
    markClipFired,
    setLiveFrame,
    livePlayhead,
    setMutedChangedListener,
    muteClips,
    unmuteClips,
    setKeptCueProvider,
    keptCues,
    dropOrphanRecCues,
    orphanRecCues,
    cueReportListeners,
    onCueReport,
    onCuesSent,
    cuesSentHookOf,
    sendOsc,
    queueOsc,
    setBlobReleaser,
    revokeDropped,
  };
}

export type Live = ReturnType<typeof createLive>;

/** The page's registries. */
export const live: Live = createLive({
  oscSend: (host, port, address, args) => backend().oscSend(host, port, address, args),
  log: storeLog,
  now: () => performance.now(),
  state: storeState,
});

export const {
  firedClips,
  mutedClips,
  prefireCandidates,
  markClipFired,
  setLiveFrame,
  livePlayhead,
  setMutedChangedListener,
  muteClips,
  unmuteClips,
  setKeptCueProvider,
  keptCues,
  dropOrphanRecCues,
  orphanRecCues,
  cueReportListeners,
  onCueReport,
  onCuesSent,
  cuesSentHookOf,
  sendOsc,
  queueOsc,
  setBlobReleaser,
  revokeDropped,
} = live;
