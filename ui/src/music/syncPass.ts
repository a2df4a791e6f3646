// The sync pass of the music playback: given the transport's position and one audio element per
// music clip, it starts, corrects, parks or pauses each element. No DOM and no clock of its own:
// the caller hands in the time and elements that behave like HTMLAudioElement, so the decisions
// can be played through with a fake element and a fake clock.

/** A drift larger than this (seconds) is corrected by a seek while playing steadily. */
export const SNAP = 1.2;
/** Right after a jump, a drift larger than this (seconds) is corrected at once. */
export const SEEK_TOL = 0.08;
/** A stopped element further than this (seconds) from the playhead is parked there. */
export const PARK_TOL = 0.06;
/** Steady-state drift checks at most this often (ms). */
export const CHECK_MS = 500;
/** Parking seeks at most this often (ms), so scrubbing does not flood the decoder. */
export const PARK_MS = 120;
/** How long after a jump drift is corrected at once (ms). */
export const JUMP_MS = 400;
/** A position differing from the expected one by more than this share of a second is a jump. */
export const JUMP_SECONDS = 0.35;
/** A refused start is tried again after this long (ms) when no gesture comes first. */
export const BLOCKED_RETRY_MS = 1000;
/**
 * An element that has sat loaded this long (ms) without ever playing is loaded afresh right
 * before its first start. WebKitGTK's PulseAudio output counts the time its stream sat unused
 * from the start of the song, so a song loaded seconds before the show was silent for those
 * seconds (its position standing still, and every correcting seek finding the same gap); a
 * stream that has played once pauses and resumes in step.
 */
export const FRESH_MS = 250;
/**
 * An element counts as having played once it has run in step this long (ms) after a start; one
 * stopped sooner may not have got its stream going and is loaded afresh again.
 */
export const PLAYED_MS = 500;
/** The last bit of a song (seconds) that is not started any more. */
const END_GUARD = 0.03;
/** An element that ended is not restarted this close (seconds) to its end. */
const ENDED_NEAR = 0.5;
/** The longest seek time (seconds) a playing element is credited with. */
const MAX_LEAD = 0.25;
/** How far (seconds) past its seek target an element must be to count as playing again. */
const RESUMED = 0.01;
/** A seek's time is read this long (ms) after it, once the element's clock has settled. */
const SETTLE_MS = 150;
/** A seek not over by then (ms) is given up on: it teaches nothing and stops holding corrections. */
const SETTLE_GIVE_UP_MS = 1000;

/** What the pass uses of an audio element. */
export interface MusicMedia {
  currentTime: number;
  playbackRate: number;
  readonly paused: boolean;
  readonly ended: boolean;
  readonly seeking: boolean;
  readonly duration: number;
  play(): Promise<void> | void;
  pause(): void;
  /** Drops the loaded media and loads the source again. */
  load(): void;
}

export type SyncMode = 'idle' | 'starting' | 'locked';

/** The engine's record of one music clip's element. */
export interface MusicTrack {
  clipId: string;
  el: MusicMedia;
  /** The URL the element was made for. */
  url: string;
  mode: SyncMode;
  /** When the element was last corrected or parked (ms). */
  lastFix: number;
  /** A load error was already retried. */
  retried: boolean;
  /** The web view refused to start it; cleared by a gesture. */
  blocked: boolean;
  /** When a start was last attempted (ms). */
  lastTry: number;
  /** The refusal was logged (once per element). */
  blockLogged: boolean;
  /** How long (seconds) a seek of this element while it plays was last seen to take. */
  lead: number;
  /** The last correcting seek while playing, until its time has been measured. */
  sought: { at: number; to: number } | null;
  /** When its source was last loaded (ms). */
  loadedAt: number;
  /** It has played in step since its source was last loaded. */
  played: boolean;
  /** Until when (ms) its drift is corrected at once, as after a jump: it started late. */
  lateUntil: number;
}

/** What the pass reads of a music clip. */
export interface PassClip {
  folderId: string;
  startFrame: number;
  durationFrames: number;
  audioOffset?: number;
  audioDuration: number | null;
}

/** The transport as one pass sees it. */
export interface PassInput {
  playing: boolean;
  /** The playing folder, else the active one. */
  folderId: string | null;
  frame: number;
  /** Whole frames per second. */
  fps: number;
  now: number;
}

/** What a pass remembers for the next one. */
export interface PassMemory {
  playing: boolean;
  frame: number;
  at: number;
  /** Until when drift is corrected at once (ms). */
  jumpUntil: number;
}

export interface PassHooks {
  /** The clock, read again when a start settles. */
  now(): number;
  /** A start was refused for another reason than an abort; called once per element. */
  refused(track: MusicTrack, error: unknown): void;
}

export const FIRST_MEMORY: PassMemory = { playing: false, frame: 0, at: 0, jumpUntil: 0 };

/** The record of an element whose source `url` was set at `loadedAt` (ms). */
export function newTrack(clipId: string, el: MusicMedia, url: string, loadedAt: number): MusicTrack {
  return {
    clipId,
    el,
    url,
    mode: 'idle',
    lastFix: -Infinity,
    retried: false,
    blocked: false,
    lastTry: -Infinity,
    blockLogged: false,
    lead: 0,
    sought: null,
    loadedAt,
    played: false,
    lateUntil: -Infinity,
  };
}

/** The project rate as a whole number of frames, 30 when unset. */
export function wholeRate(fps: number): number {
  const rate = Math.round(Number(fps) || 0);
  return rate > 0 ? rate : 30;
}

/** The song's length for the pass: the element's, else the clip's, else unlimited. */
function songLength(el: MusicMedia, clip: PassClip): number {
  if (Number.isFinite(el.duration) && el.duration > 0) return el.duration;
  if (typeof clip.audioDuration === 'number' && clip.audioDuration > 0) return clip.audioDuration;
  return Infinity;
}

function seek(el: MusicMedia, time: number): void {
  el.currentTime = Math.max(0, time);
}

/**
 * Moves a playing element to song time p. The element stands still while it seeks, so it would
 * land behind the clock by the seek's own duration; the target is moved ahead by the duration
 * the last seek took, so that one correction lands on the clock instead of chasing it.
 */
function correct(track: MusicTrack, p: number, now: number): void {
  const to = p + track.lead;
  seek(track.el, to);
  track.sought = { at: now, to };
  track.lastFix = now;
}

/**
 * Once a correcting seek has finished and the element's clock has settled, how far it left the
 * element behind its target is the seek's time; returns how far (seconds) it landed from where
 * it was meant to, else null (still settling: `sought` stays).
 */
function measureSeek(track: MusicTrack, now: number): number | null {
  const { sought, el } = track;
  if (!sought) return null;
  if (now - sought.at > SETTLE_GIVE_UP_MS) {
    track.sought = null;
    return null;
  }
  // The element stands at its target (give or take a sample) until it has resumed playing.
  if (el.seeking || now - sought.at < SETTLE_MS || el.currentTime < sought.to + RESUMED) return null;
  track.sought = null;
  const behind = sought.to + (now - sought.at) / 1000 - el.currentTime;
  const missed = Math.abs(behind - track.lead);
  track.lead = Math.min(MAX_LEAD, Math.max(0, behind));
  return missed;
}

function halt(track: MusicTrack): void {
  track.sought = null;
  if (!track.el.paused) track.el.pause();
  if (track.el.playbackRate !== 1) track.el.playbackRate = 1;
  track.mode = 'idle';
}

function start(track: MusicTrack, position: number, now: number, hooks: PassHooks): void {
  const { el } = track;
  if (!track.played && now - track.loadedAt >= FRESH_MS) {
    el.load();
    track.loadedAt = now;
  }
  el.playbackRate = 1;
  if (el.ended || Math.abs(el.currentTime - position) > PARK_TOL) seek(el, position);
  track.mode = 'starting';
  track.lastTry = now;
  const started = (): void => {
    if (track.mode !== 'starting') return;
    track.mode = 'locked';
    const at = hooks.now();
    track.lastFix = at;
    // A start that took effect late (a fresh load, a slow media pipeline) left the element that
    // far behind the clock: it is corrected as after a jump.
    if (at - track.lastTry > SEEK_TOL * 1000) track.lateUntil = at + JUMP_MS;
  };
  const refused = (error: unknown): void => {
    if (track.mode === 'starting') track.mode = 'idle';
    if (error instanceof Error && error.name === 'AbortError') return;
    track.blocked = true;
    if (!track.blockLogged) {
      track.blockLogged = true;
      hooks.refused(track, error);
    }
  };
  try {
    const result = el.play();
    if (result && typeof result.then === 'function') result.then(started, refused);
    else started();
  } catch (error) {
    refused(error);
  }
}

/**
 * One pass over every element. Returns the memory for the next pass and, when a park had to
 * wait for its turn, how many ms from now a further pass would complete it (else null).
 */
export function syncPass(
  memory: PassMemory,
  input: PassInput,
  entries: Iterable<{ track: MusicTrack; clip: PassClip }>,
  hooks: PassHooks,
): { memory: PassMemory; again: number | null } {
  const { playing, folderId, frame, now } = input;
  const fps = wholeRate(input.fps);
  let jumpUntil = memory.jumpUntil;
  if (playing && memory.playing) {
    const expected = memory.frame + ((now - memory.at) / 1000) * fps;
    if (Math.abs(frame - expected) > JUMP_SECONDS * fps) jumpUntil = now + JUMP_MS;
  }
  const b = frame / fps;
  let again: number | null = null;

  for (const { track, clip } of entries) {
    const { el } = track;
    const startAt = clip.startFrame / fps;
    const endAt = (clip.startFrame + clip.durationFrames) / fps;
    const offset = Number(clip.audioOffset) || 0;
    const p = b - startAt + offset;
    const length = songLength(el, clip);
    const live = folderId !== null && clip.folderId === folderId && startAt <= b && b < endAt && p >= 0 && p < length - END_GUARD;

    if (!live) {
      halt(track);
      continue;
    }
    if (!playing) {
      halt(track);
      if (Math.abs(el.currentTime - p) <= PARK_TOL) continue;
      const wait = track.lastFix + PARK_MS - now;
      if (wait <= 0) {
        seek(el, p);
        track.lastFix = now;
      } else {
        again = again === null ? wait : Math.min(again, wait);
      }
      continue;
    }
    if (el.paused) {
      if (el.ended && length - p < ENDED_NEAR) continue;
      if (track.mode === 'starting') continue;
      if (track.blocked && now - track.lastTry < BLOCKED_RETRY_MS) continue;
      start(track, Math.max(0, b - startAt) + offset, now, hooks);
      continue;
    }
    if (track.mode !== 'locked') continue;
    // A seek still on its way says nothing about drift, and seeking again would restart it.
    if (el.seeking) continue;
    const missed = measureSeek(track, now);
    // A correction still settling is judged by how it landed, not re-done on a drift that its
    // own seek time causes.
    if (track.sought) continue;
    const drift = Math.abs(el.currentTime - p);
    if (!track.played && now - track.lastTry >= PLAYED_MS && drift <= SEEK_TOL) track.played = true;
    // Until it has run in step after its start, an element is held to the clock as after a jump:
    // WebKit's media pipeline can report a start and then stand still for most of a second on a
    // busy machine, and the steady-state tolerance would leave such a song that late for seconds.
    if (now < jumpUntil || now < track.lateUntil || !track.played) {
      // The clock is known in whole frames only (up to a frame behind), so a correction that
      // landed further off than the tolerance less a frame is done again with the seek time
      // just learnt.
      if (drift > SEEK_TOL || (missed !== null && missed > SEEK_TOL - 1 / fps)) correct(track, p, now);
    } else if (now - track.lastFix >= CHECK_MS) {
      if (drift > SNAP) correct(track, p, now);
      else track.lastFix = now;
    }
    if (el.playbackRate !== 1) el.playbackRate = 1;
  }

  return { memory: { playing, frame, at: now, jumpUntil }, again };
}

/** A gesture lets the web view start media: blocked elements may be tried again at once. */
export function unblock(tracks: Iterable<MusicTrack>): boolean {
  let any = false;
  for (const track of tracks) {
    if (!track.blocked) continue;
    track.blocked = false;
    if (track.el.paused) any = true;
  }
  return any;
}

/**
 * The output device for the music: the chosen device id, else the output whose label equals the
 * chosen name or whose label before " (" is contained in it, else "default".
 */
export function chooseOutput(
  chosen: { outputDeviceId: string; audioOutput: string },
  outputs: ReadonlyArray<{ deviceId: string; label: string }>,
): string {
  if (chosen.outputDeviceId) return chosen.outputDeviceId;
  const name = chosen.audioOutput;
  if (name) {
    for (const output of outputs) {
      const head = output.label.split(' (')[0];
      // Outputs listed without a label (no permission yet) name nothing.
      if (output.label && (output.label === name || (head !== '' && name.includes(head)))) return output.deviceId;
    }
  }
  return 'default';
}
