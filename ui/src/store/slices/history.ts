// The undo history: whole steps, continuous edits coalesced into one step on a timer, and
// undo/redo restoring a snapshot. The open edit and its timer live in ../history, which the
// document actions and the dirty mark read too.

import { tellBackend } from '../../model/backend';
import type { Clip, Snapshot } from '../../model/types';
import { appendCapped, COALESCE_MS, historyModule, prependCapped } from '../history';
import { repairedSelection, roundFps, snapshotOf } from '../shared';
import type { GetState, SetState } from '../types';

export interface HistoryActions {
  pushHistory(): void;
  _beginEdit(): void;
  _flushEdit(): void;
  /**
   * A gesture starts: until the returned function is called, its changes stay one open edit
   * however long the pointer rests. The gesture ends with commitClip.
   */
  _holdEdit(): () => void;
  commitClip(): void;
  undo(): void;
  redo(): void;
  _snapshot(): Snapshot;
}

/** Two values equal field by field, arrays of points one level deeper (keyframes, peaks). */
function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((item, i) => sameValue(item, b[i]));
  }
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every((key) => Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

function sameClip(a: Clip | undefined, b: Clip | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => sameValue(a[key], b[key]));
}

/** The show holds what the snapshot holds: only clips may be new objects, with equal values. */
function sameProject(snap: Snapshot, state: Snapshot): boolean {
  if (snap.cues !== state.cues || snap.folders !== state.folders || snap.musicLibrary !== state.musicLibrary) return false;
  if (snap.fps !== state.fps) return false;
  if (snap.clips === state.clips) return true;
  const ids = Object.keys(state.clips);
  if (ids.length !== Object.keys(snap.clips).length) return false;
  return ids.every((id) => sameClip(snap.clips[id], state.clips[id]));
}

export function createHistoryActions(set: SetState, get: GetState): HistoryActions {
  const stopEditTimer = (): void => {
    if (historyModule.timer !== null) historyModule.clock.clearTimeout(historyModule.timer);
    historyModule.timer = null;
  };
  const startEditTimer = (): void => {
    stopEditTimer();
    historyModule.timer = historyModule.clock.setTimeout(() => get()._flushEdit(), COALESCE_MS);
  };

  const restore = (snap: Snapshot): void => {
    const state = get();
    const folders = snap.folders;
    const activeFolderId = folders.some((f) => f.id === snap.activeFolderId) ? snap.activeFolderId : folders[0].id;
    const active = folders.find((f) => f.id === activeFolderId);
    const fpsChanged = snap.fps !== state.fps;
    set({
      folders,
      cues: snap.cues,
      clips: snap.clips,
      musicLibrary: snap.musicLibrary,
      fps: snap.fps,
      activeFolderId,
      tracks: snap.tracks ?? active?.tracks ?? state.tracks,
      ...(fpsChanged ? { ltc: { ...state.ltc, frames: snap.fps } } : {}),
      ...repairedSelection(state, snap),
    });
    if (fpsChanged) void tellBackend((to) => to.tcSetFps(roundFps(snap.fps)));
  };

  return {
    _snapshot: () => snapshotOf(get()),

    pushHistory: () => {
      get()._flushEdit();
      const state = get();
      set({ _history: appendCapped(state._history, snapshotOf(state)), _future: [] });
    },

    _beginEdit: () => {
      if (historyModule.quietEdits) return;
      if (!historyModule.pendingSnapshot) historyModule.pendingSnapshot = snapshotOf(get());
      // A drag that rests mid-way is still one gesture: its end closes the edit, not a pause.
      if (historyModule.holds > 0) stopEditTimer();
      else startEditTimer();
    },

    _holdEdit: () => {
      historyModule.holds += 1;
      stopEditTimer();
      let held = true;
      return () => {
        if (!held) return;
        held = false;
        historyModule.holds -= 1;
        if (historyModule.holds === 0 && historyModule.pendingSnapshot) startEditTimer();
      };
    },

    _flushEdit: () => {
      stopEditTimer();
      const pending = historyModule.pendingSnapshot;
      historyModule.pendingSnapshot = null;
      if (!pending) return;
      const state = get();
      const changed =
        pending.clips !== state.clips ||
        pending.cues !== state.cues ||
        pending.folders !== state.folders ||
        pending.musicLibrary !== state.musicLibrary ||
        pending.fps !== state.fps;
      if (changed) set({ _history: appendCapped(state._history, pending), _future: [] });
    },

    // A gesture cancelled by Escape puts every value back: its edit is then no undo step.
    commitClip: () => {
      const pending = historyModule.pendingSnapshot;
      if (pending && sameProject(pending, get())) {
        stopEditTimer();
        historyModule.pendingSnapshot = null;
        return;
      }
      get()._flushEdit();
    },

    undo: () => {
      get()._flushEdit();
      const state = get();
      if (state._history.length === 0) return;
      const previous = state._history[state._history.length - 1];
      const current = snapshotOf(state);
      restore(previous);
      set((s) => ({ _history: s._history.slice(0, -1), _future: prependCapped(s._future, current) }));
    },

    redo: () => {
      get()._flushEdit();
      const state = get();
      if (state._future.length === 0) return;
      const next = state._future[0];
      const current = snapshotOf(state);
      restore(next);
      set((s) => ({ _future: s._future.slice(1), _history: appendCapped(s._history, current) }));
    },
  };
}
