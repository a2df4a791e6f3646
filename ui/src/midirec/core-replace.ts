// Replace and Overdub: a pass follows the playhead while armed; the first press of a cue in a
// pass replaces that cue's old clips from half a second before the press on. Clips the playhead
// has reached go at once, later ones are muted and go as the playhead arrives, so disarming
// halfway keeps what was never reached. Also the stopped-show rule: Resolume shows one clip per
// layer, so of presses at one frame on one layer only the latest stays.
import { folderPlayhead } from '../model/helpers';
import { dropOrphanRecCues, muteClips, mutedClips, unmuteClips } from '../model/live';
import { entryOf } from '../model/maps';
import { say } from '../model/texts';
import { formatTc } from '../model/timecode';
import type { Clip, ClipId, CueId, FolderId } from '../model/types';
import { recLog, recWrite, setRecInfo, store, type RecCore } from './core-state';
import { slotOf } from './labels';

export const PASS_TICK_MS = 100;

function oneSecond(fps: number): number {
  return Math.round(fps) || 30;
}

/** The folder recording goes to: the playing folder, else the active one. */
export function recFolderId(): FolderId | null {
  const s = store();
  return s.playingFolderId || s.activeFolderId || null;
}

/** Removes clips and the recording cues they leave without clips, as one store write. */
export function deleteClips(ids: readonly ClipId[], dropCues = true): number {
  return (
    recWrite((d) => {
      const cues = new Set<CueId>();
      let n = 0;
      for (const id of ids) {
        const clip = entryOf(d.clips, id);
        if (!clip) continue;
        if (clip.cueId) cues.add(clip.cueId);
        delete d.clips[id];
        n += 1;
      }
      if (n === 0) return null;
      if (dropCues) dropOrphanRecCues(d, cues);
      return n;
    }) ?? 0
  );
}

/** The replace pass and the stopped-show rule of one session. */
export function createReplace(core: RecCore) {
  const { rec, recHooks, recClock, tell } = core;

  function startPass(folderId: FolderId | null = recFolderId()): void {
    if (!folderId) {
      rec.pass = null;
      return;
    }
    rec.pass = { folderId, ph: folderPlayhead(store(), folderId), ids: new Set(), reps: new Map(), muted: new Set() };
  }

  /** Deletes the muted clips the playhead has reached, with cues left without clips. */
  function deleteReached(): void {
    const pass = rec.pass;
    if (!pass || pass.muted.size === 0) return;
    const state = store();
    const gone: ClipId[] = [];
    for (const id of pass.muted) {
      const clip = entryOf(state.clips, id);
      if (!clip) gone.push(id);
      else if (clip.startFrame <= folderPlayhead(state, clip.folderId)) gone.push(id);
    }
    if (gone.length === 0) return;
    deleteClips(gone);
    for (const id of gone) pass.muted.delete(id);
    unmuteClips(gone);
  }

  function endPass(): void {
    const pass = rec.pass;
    if (!pass) return;
    deleteReached();
    unmuteClips(pass.muted);
    rec.pass = null;
  }

  /** Every 100 ms while armed. */
  function replaceTick(): void {
    const folderId = recFolderId();
    const pass = rec.pass;
    if (!folderId) {
      endPass();
      return;
    }
    const state = store();
    const ph = folderPlayhead(state, folderId);
    if (!pass || pass.folderId !== folderId || ph < pass.ph - 2 || ph > pass.ph + 3 * oneSecond(state.fps)) {
      endPass();
      startPass(folderId);
      return;
    }
    pass.ph = ph;
    deleteReached();
  }

  /** At the first press of a cue in a pass (Replace only): old clips from press − ½ s are replaced. */
  function replaceFrom(cueId: CueId, folderId: FolderId, pressFrame: number): void {
    const pass = rec.pass;
    const state = store();
    if (!pass || pass.folderId !== folderId || pass.reps.has(cueId)) return;
    pass.reps.set(cueId, pressFrame);
    if (!state.midiRec.replace) return;
    const cue = entryOf(state.cues, cueId);
    if (!cue) return;
    const hold = cue.mode === 'hold';
    const from = pressFrame - Math.round(state.fps / 2);
    const ph = folderPlayhead(state, folderId);
    const own = Object.values(state.clips).filter(
      (c) => c.folderId === folderId && c.cueId === cueId && !c.isMusic && !pass.ids.has(c.id),
    );
    const inWindow = own.filter((c) => c.startFrame >= from);
    const reached = inWindow.filter((c) => c.startFrame <= ph);
    const ahead = inWindow.filter((c) => c.startFrame > ph);
    const playing = (c: Clip): boolean => c.startFrame <= ph && ph < c.startFrame + c.durationFrames;
    const cut = hold ? own.filter((c) => c.startFrame < from && playing(c)) : [];
    const forget = hold ? [...reached.filter(playing), ...cut].map((c) => c.id) : [];
    const n = reached.length + ahead.length;

    const apply = (): void => {
      if (rec.pass !== pass) return;
      deleteClips(reached.map((c) => c.id));
      if (cut.length > 0) {
        recWrite((d) => {
          for (const c of cut) {
            const now = entryOf(d.clips, c.id);
            if (now) d.clips[c.id] = { ...now, durationFrames: Math.max(1, pressFrame - now.startFrame) };
          }
          return true;
        });
      }
      for (const c of ahead) pass.muted.add(c.id);
      muteClips(ahead.map((c) => c.id));
    };

    if (n > 0) recLog('·', say('midirec.logReplace', { name: cue.name, n }));
    if (forget.length === 0) {
      apply();
      return;
    }
    // The engine lets playing hold clips go without their let-go message, so the old press does
    // not end the new one; the mute is lifted later unless the pass still holds those clips.
    muteClips(forget);
    void tell((b) => b.schedForget(forget)).then(() => {
      apply();
      recClock().setTimeout(() => {
        const still = rec.pass?.muted;
        unmuteClips(forget.filter((id) => !still?.has(id)));
      }, 1500);
    });
  }

  /**
   * With the show stopped: recording clips of the folder within 1 frame of the press frame are
   * grouped by layer; in each group only the highest press id stays.
   */
  function checkStoppedStack(folderId: FolderId, frame: number): void {
    const state = store();
    const members = new Set(recHooks.learnMembers?.().clips ?? []);
    const groups = new Map<string, Clip[]>();
    for (const clip of Object.values(state.clips)) {
      if (clip.folderId !== folderId || clip.isMusic || clip.keyframes?.length) continue;
      if (Math.abs(clip.startFrame - frame) > 1) continue;
      const cue = entryOf(state.cues, clip.cueId);
      if (!cue || !cue.oscAddress) continue;
      if (!clip.recd && !(cue.recMade || cue.midiKey || cue.midiLearn)) continue;
      const slot = slotOf(cue.oscAddress);
      const list = groups.get(slot);
      if (list) list.push(clip);
      else groups.set(slot, [clip]);
    }
    const gone: Clip[] = [];
    for (const list of groups.values()) {
      if (list.length < 2) continue;
      const top = Math.max(...list.map((c) => Number(c.recPress) || 0));
      for (const c of list) if ((Number(c.recPress) || 0) < top && !members.has(c.id)) gone.push(c);
    }
    if (gone.length === 0) return;
    const folder = state.folders.find((f) => f.id === folderId);
    const tc = formatTc((folder?.offsetFrames ?? 0) + frame, state.fps);
    // Only the clip goes: the cue stays the key's cue for the next press.
    deleteClips(
      gone.map((c) => c.id),
      false,
    );
    for (const c of gone) {
      recLog('·', say('midirec.logParked', { tc, name: c.name }));
      if (rec.take?.ids.delete(c.id)) rec.take.count = Math.max(0, rec.take.count - 1);
      rec.pass?.ids.delete(c.id);
      mutedClips.delete(c.id);
    }
    if (rec.take) setRecInfo({ count: rec.take.count });
  }

  function scheduleStoppedChecks(folderId: FolderId, frame: number): void {
    const clock = recClock();
    checkStoppedStack(folderId, frame);
    clock.setTimeout(() => checkStoppedStack(folderId, frame), 600);
    clock.setTimeout(() => checkStoppedStack(folderId, frame), 3750);
  }

  return { startPass, endPass, replaceTick, replaceFrom, checkStoppedStack, scheduleStoppedChecks };
}

export type RecReplace = ReturnType<typeof createReplace>;
