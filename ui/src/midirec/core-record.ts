// Recording one clip: the folder, the cue for the key or address, the REC lane, trimming
// against what the lane already holds, and the bookkeeping of the take.
import { makeClip, makeCue, makeTrack } from '../model/constructors';
import { parseClipConnect, parseColumnConnect } from '../model/helpers';
import { markClipFired, prefireCandidates } from '../model/live';
import { entryOf } from '../model/maps';
import { formatTc } from '../model/timecode';
import type { Clip, ClipId, Cue, CueId, Folder, Keyframe, OscArg, Track } from '../model/types';
import { oscWait } from '../oscnet/oscWait';
import type { RecDraft } from './core-state';
import { folderIn, putFolder, recLog, recWrite, setRecInfo, store, type RecCore } from './core-state';
import type { RecReplace } from './core-replace';
import { recColor } from './labels';
import type { RecEvent, RecordClipOpts, RecordedClip, Take } from './types';

export const MAX_REC_LANES = 48;

/** Ten minutes of frames at most for a held or fitted clip. */
export const MAX_HELD_SECS = 600;

export function oneSecond(fps: number): number {
  return Math.round(fps) || 30;
}

/** The cues (not sub-folders) right in `folder`, in its order. */
export function cuesOfFolder(d: Pick<RecDraft, 'cues'>, folder: Folder): Cue[] {
  const out: Cue[] = [];
  for (const id of folder.children) {
    const cue = entryOf(d.cues, id);
    if (cue && !cue.isFolder) out.push(cue);
  }
  return out;
}

function sameAddress(a: string | undefined, b: string | undefined): boolean {
  return !!a && !!b && a.toLowerCase() === b.toLowerCase();
}

interface FoundCue {
  cue: Cue;
  fresh: boolean;
}

/** The folder's cue for a key (or address); makes one when none fits. Writes into the draft. */
export function findOrMakeRecCue(d: RecDraft, folder: Folder, o: RecordClipOpts): FoundCue {
  const local = cuesOfFolder(d, folder);
  const all = Object.values(d.cues).filter((c) => !c.isFolder);
  const add = (cue: Cue): FoundCue & { folder: Folder } => {
    d.cues[cue.id] = cue;
    const next = { ...folder, children: [...folder.children, cue.id] };
    putFolder(d, next);
    return { cue, fresh: false, folder: next };
  };
  if (o.key) {
    const own = local.find((c) => c.midiKey === o.key);
    if (own) return { cue: own, fresh: false };
    const shown = all.find((c) => c.midiKey === o.key && c.oscAddress);
    if (shown) {
      const keyless = local.find((c) => !c.midiKey && sameAddress(c.oscAddress, shown.oscAddress));
      if (keyless) {
        const cue: Cue = { ...keyless, midiKey: o.key, ...(keyless.recMade ? {} : { recAdopted: true }) };
        d.cues[cue.id] = cue;
        return { cue, fresh: false };
      }
    }
    const src = shown ?? all.find((c) => c.midiKey === o.key);
    const mode = src?.mode ?? o.mode ?? 'trigger';
    const args: OscArg[] | undefined = src?.args ?? (mode === 'float' ? [{ type: 'float', value: 0 }] : undefined);
    const made = makeCue({
      name: src?.name ?? o.name ?? o.key,
      oscAddress: src?.oscAddress ?? o.address ?? '',
      color: src?.color ?? o.color ?? recColor(local),
      mode,
      ...(args ? { args } : {}),
    });
    const cue: Cue = { ...made, recMade: true, midiKey: o.key, ...(src?.oscOutId ? { oscOutId: src.oscOutId } : {}) };
    return { cue: add(cue).cue, fresh: !src };
  }
  const out = o.oscOutId ?? '';
  const own = local.find(
    (c) => sameAddress(c.oscAddress, o.address) && (!c.oscOutId || c.oscOutId === 'all' || c.oscOutId === out),
  );
  if (own) return { cue: own, fresh: false };
  const src = all.find((c) => sameAddress(c.oscAddress, o.address));
  const made = makeCue({
    name: src?.name ?? o.name ?? o.address ?? '',
    oscAddress: src?.oscAddress ?? o.address ?? '',
    color: src?.color ?? o.color ?? recColor(local),
    mode: src?.mode ?? o.mode ?? 'trigger',
    ...(src?.args ? { args: src.args } : {}),
  });
  const cue: Cue = { ...made, recMade: true, ...(o.oscOutId ? { oscOutId: o.oscOutId } : {}) };
  return { cue: add(cue).cue, fresh: !src };
}

export interface LaneChoice {
  track: Track;
  isNew: boolean;
}

function newLane(folder: Folder): Track | null {
  const recLanes = folder.tracks.filter((t) => t.kind === 'rec');
  if (recLanes.length >= MAX_REC_LANES) return null;
  let n = recLanes.length + 1;
  while (folder.tracks.some((t) => t.name === `R${n}`)) n += 1;
  return makeTrack(`R${n}`, 'rec');
}

/** The REC lane for a clip of cueId over [start, start + dur). */
export function pickRecLane(
  folder: Folder,
  folderClips: readonly Clip[],
  cueId: CueId,
  start: number,
  dur: number,
  preferCue = true,
): LaneChoice | null {
  const lanes = folder.tracks.filter((t) => t.kind === 'rec' && !t.locked);
  const on = (t: Track): Clip[] => folderClips.filter((c) => c.track === t.id);
  if (preferCue) {
    let best: Track | null = null;
    let most = 0;
    for (const t of lanes) {
      const n = on(t).filter((c) => c.cueId === cueId).length;
      if (n > most) {
        most = n;
        best = t;
      }
    }
    if (best) return { track: best, isNew: false };
  }
  const empty = lanes.find((t) => on(t).length === 0);
  if (empty) return { track: empty, isNew: false };
  const made = newLane(folder);
  if (made) return { track: made, isNew: true };
  const clear = (c: Clip): boolean => c.startFrame >= start + dur || c.startFrame + c.durationFrames <= start;
  const free = lanes.find((t) => on(t).every(clear));
  if (free) return { track: free, isNew: false };
  return lanes[0] ? { track: lanes[0], isNew: false } : null;
}

function isPlainTrigger(cue: Cue | undefined, clip: Clip): boolean {
  return !!cue && cue.mode === 'trigger' && !clip.keyframes?.length;
}

/** Length so the clip ends before the next clip of its cue on its lane (at least 1 frame). */
export function fitBeforeNext(clips: Iterable<Clip>, clip: Clip, length: number): number {
  let end = clip.startFrame + length;
  for (const c of clips) {
    if (c.id === clip.id || c.track !== clip.track || c.cueId !== clip.cueId || c.folderId !== clip.folderId) continue;
    if (c.startFrame > clip.startFrame && c.startFrame < end) end = c.startFrame;
  }
  return Math.max(1, end - clip.startFrame);
}

/** The folder a press records into: its own when it exists, else the playing, else the active. */
export function targetFolder(folders: readonly Folder[], ev: Pick<RecEvent, 'folder'>): Folder | undefined {
  const s = store();
  return (
    folderIn({ folders: [...folders] }, ev.folder) ??
    folderIn({ folders: [...folders] }, s.playingFolderId) ??
    folderIn({ folders: [...folders] }, s.activeFolderId)
  );
}

/** The clip recorder and the take of one session. */
export function createRecord(core: RecCore, replace: RecReplace) {
  const { rec, tell, rememberOwnSend } = core;
  const { replaceFrom, scheduleStoppedChecks, startPass } = replace;

  /** Clips of the folder that still count (not muted by the replace pass). */
  function liveClipsOf(d: RecDraft, folderId: string): Clip[] {
    const muted = rec.pass?.muted;
    return Object.values(d.clips).filter((c) => c.folderId === folderId && !muted?.has(c.id));
  }

  /** Page-thread record of the clips the interface fired itself, told to the engine while armed. */
  function recPrefire(ids: readonly ClipId[]): void {
    if (!store().midiRec.armed || ids.length === 0) return;
    for (const id of ids) prefireCandidates.add(id);
    void tell((b) => b.schedPrefire(ids));
  }

  /**
   * The first change of a take takes one undo step, so one Ctrl+Z removes the whole take; a
   * replace pass starts with it when armed and none runs.
   */
  function beginTake(): Take {
    const state = store();
    if (!rec.take) {
      state.pushHistory();
      rec.take = { count: 0, ids: new Set(), cues: new Set() };
    }
    if (state.midiRec.armed && !rec.pass) startPass();
    return rec.take;
  }

  function recordClip(ev: RecEvent, o: RecordClipOpts): RecordedClip | null {
    const state = store();
    const folder0 = targetFolder(state.folders, ev);
    if (!folder0) return null;
    const fps = state.fps;
    const start = Math.max(0, Math.round(Number.isFinite(ev.frame) ? ev.frame : 0));
    let dur = Math.max(1, Math.round(o.dur ?? oneSecond(fps)));
    const keyframes: Keyframe[] | undefined = o.keyframes?.length ? o.keyframes : undefined;

    beginTake();

    const made = recWrite((d) => {
      const found = findOrMakeRecCue(d, folder0, o);
      let folder = folderIn(d, folder0.id) ?? folder0;
      const cue = found.cue;
      const clips = liveClipsOf(d, folder.id);
      let lane = pickRecLane(folder, clips, cue.id, start, dur);
      if (!lane) return null;
      const overlapping = (trackId: string): Clip[] =>
        clips.filter(
          (c) => c.track === trackId && c.startFrame < start + dur && c.startFrame + c.durationFrames > start,
        );
      let hits = lane.isNew ? [] : overlapping(lane.track.id);
      if (hits.some((c) => c.cueId !== cue.id)) {
        lane = pickRecLane(folder, clips, cue.id, start, dur, false);
        if (!lane) return null;
        hits = lane.isNew ? [] : overlapping(lane.track.id);
      }
      if (
        hits.length > 0 &&
        !keyframes &&
        hits.every((c) => c.cueId === cue.id && isPlainTrigger(entryOf(d.cues, c.cueId), c))
      ) {
        for (const c of hits) {
          if (c.startFrame < start) d.clips[c.id] = { ...c, durationFrames: Math.max(1, start - c.startFrame) };
        }
        const later = hits.filter((c) => c.startFrame >= start).map((c) => c.startFrame);
        if (later.length > 0) dur = Math.max(1, Math.min(...later) - start);
      }
      if (lane.isNew) {
        folder = { ...folder, tracks: [...folder.tracks, lane.track] };
        putFolder(d, folder);
      }
      const clip: Clip = {
        ...makeClip(cue.id, lane.track.id, start, dur, cue.color, cue.name),
        folderId: folder.id,
        recd: true,
        recPress: ev.press,
        ...(o.plKey ? { plKey: o.plKey } : {}),
        ...(keyframes ? { keyframes } : {}),
      };
      if (d.state.midiRec.follow && cue.mode !== 'float') {
        const address = cue.oscAddress;
        if (parseClipConnect(address) || parseColumnConnect(address)) {
          clip.follow = true;
          clip.followAuto = true;
          const secs = oscWait.cachedClipSecs(address);
          if (secs != null) clip.followSecs = secs;
        }
      }
      d.clips[clip.id] = clip;
      return { clip, cue, folder, fresh: found.fresh };
    });
    if (!made) return null;
    const { clip, cue, folder, fresh } = made;

    markClipFired(clip.id);
    recPrefire([clip.id]);
    const take = beginTake();
    take.count += 1;
    take.ids.add(clip.id);
    take.cues.add(cue.id);
    rec.pass?.ids.add(clip.id);
    if (cue.oscAddress) rememberOwnSend(cue.oscAddress, 3000);
    if (!keyframes) {
      if (ev.stopped) scheduleStoppedChecks(folder.id, start);
      else replaceFrom(cue.id, folder.id, start);
    }
    const now = store();
    if (now.activeFolderId !== folder.id) {
      const f = now.folders.find((x) => x.id === folder.id);
      if (f) now.setActiveFolder(f.id);
    }
    const where = now.folders.length > 1 ? `${folder.name} ` : '';
    const tc = formatTc(folder.offsetFrames + start, now.fps);
    const last = `${o.label ?? o.name ?? cue.name} → ${cue.name} @ ${where}${tc}`;
    setRecInfo({ count: take.count, last });
    recLog('●', `REC ${last}`);
    if (clip.follow && clip.followSecs == null) void oscWait.autoFollowSecs([clip.id]).catch(() => undefined);
    return { clipId: clip.id, cueId: cue.id, folderId: folder.id, start, dur: clip.durationFrames, fresh };
  }

  return { recPrefire, beginTake, recordClip };
}

export type RecRecord = ReturnType<typeof createRecord>;
