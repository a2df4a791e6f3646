
// The running move or trim of clips. It lives beside the components, not in one: a clip moved
// to another lane is drawn by that lane's component from then on, and the gesture carries on
// across the change. Pointer moves are applied once per animation frame with the latest
// position; release applies the last one, Escape, blur or pointer cancel put back the values of
// the press, and either way one commit makes the gesture one undo step.
import { create } from 'zustand';
import { folderPlayhead } from '../../model/helpers';
import { entryOf } from '../../model/maps';
import type { Track } from '../../model/types';
import { trackPointerDrag } from '../../pointer';
import { useStore } from '../../store';
import { markClipDragging } from '../laneShared';
import { changedFields, dragFrames, dragPatches, restorePatches, type ClipPatch, type DragRecord } from './gesture';
import { snapFrame } from './snap';

/** What the gesture needs of the lane it started on; fixed at the press. */
export interface DragContext {
  folderId: string;
  zoom: number;
  fps: number;
  laneAt: (clientY: number) => Track | null;
  lanes: () => readonly Track[];
}

interface Running {
  record: DragRecord;
  context: DragContext;
  latest: { clientX: number; clientY: number } | null;
  frame: number | null;
  written: boolean;
  stop: () => void;
  /** Lets the history close the gesture's edit again. */
  release: () => void;
}

interface GestureView {
  /** The pressed clip of the running gesture, or null. */
  clipId: string | null;
  mode: DragRecord['mode'] | null;
  group: boolean;
}

/** The running gesture as the clips draw it (the pressed clip's trim label, its dragging look). */
export const useClipGesture = create<GestureView>(() => ({ clipId: null, mode: null, group: false }));

/** Writes the patches that change something: one updateClip, or one updateClips for a group. */
function writePatches(patches: Map<string, ClipPatch>, group: boolean): boolean {
  const state = useStore.getState();
  const changed: Record<string, ClipPatch> = {};
  let any = false;
  for (const [id, patch] of patches) {
    const clip = entryOf(state.clips, id);
    const fields = clip ? changedFields(clip, patch) : null;
    if (!fields) continue;
    changed[id] = fields;
    any = true;
  }
  if (!any) return false;
  if (group) state.updateClips(changed);
  else for (const id of Object.keys(changed)) state.updateClip(id, changed[id]);
  return true;
}

/** The clip gestures of one timeline: the one running, and the clips drawn now. */
export function createClipDrags() {
  let running: Running | null = null;

  function applyLatest(run: Running): void {
    run.frame = null;
    const point = run.latest;
    if (!point) return;
    const { context, record } = run;
    const playhead = folderPlayhead(useStore.getState(), context.folderId);
    const patches = dragPatches(record, {
      dx: dragFrames(record.pressX, point.clientX, context.zoom),
      under: context.laneAt(point.clientY),
      lanes: context.lanes(),
      fps: context.fps,
      snap: (frame) => snapFrame(frame, playhead, record.candidates, context.zoom),
    });
    if (writePatches(patches, record.group)) run.written = true;
  }

  function finish(run: Running): void {
    if (run.frame !== null) cancelAnimationFrame(run.frame);
    run.frame = null;
    if (running === run) running = null;
    run.release();
    for (const member of run.record.members) markClipDragging(member.id, false);
    useClipGesture.setState({ clipId: null, mode: null, group: false });
  }

  /** Starts tracking a move or trim; a gesture still running is abandoned first. */
  function runClipDrag(record: DragRecord, context: DragContext): void {
    if (running) abortClipDrag();
    const run: Running = {
      record,
      context,
      latest: null,
      frame: null,
      written: false,
      stop: () => undefined,
      release: useStore.getState()._holdEdit(),
    };
    running = run;
    for (const member of record.members) markClipDragging(member.id, true);
    useClipGesture.setState({ clipId: record.members[0]?.id ?? null, mode: record.mode, group: record.group });
    run.stop = trackPointerDrag(
      (event) => {
        run.latest = { clientX: event.clientX, clientY: event.clientY };
        if (run.frame === null) run.frame = requestAnimationFrame(() => applyLatest(run));
      },
      (event, cancelled) => {
        if (running !== run) return;
        if (cancelled) {
          // The Escape that cancelled the gesture is spent: it must not also clear the selection.
          if (event instanceof KeyboardEvent) event.preventDefault();
          if (run.frame !== null) cancelAnimationFrame(run.frame);
          if (run.written) writePatches(restorePatches(run.record), run.record.group);
        } else {
          if (event instanceof PointerEvent) run.latest = { clientX: event.clientX, clientY: event.clientY };
          applyLatest(run);
        }
        finish(run);
        useStore.getState().commitClip();
      },
    );
  }

  /** Whether a gesture runs with `clipId` as its pressed clip. */
  function clipDragRunning(clipId?: string): boolean {
    return !!running && (clipId === undefined || running.record.members[0]?.id === clipId);
  }

  /** Lets go of the window and the dragging marks without another write (the clip went away). */
  function abortClipDrag(): void {
    const run = running;
    if (!run) return;
    run.stop();
    finish(run);
  }

  // Components drawing each clip, counted so a gesture outlives the remount of a lane change but
  // not the removal of its clip (deleted, another folder shown, the timeline closed).
  const mounted = new Map<string, number>();

  function clipMounted(clipId: string): void {
    mounted.set(clipId, (mounted.get(clipId) ?? 0) + 1);
  }

  function clipUnmounted(clipId: string): void {
    const left = (mounted.get(clipId) ?? 1) - 1;
    if (left > 0) {
      mounted.set(clipId, left);
      return;
    }
    mounted.delete(clipId);
    if (!clipDragRunning(clipId)) return;
    // The new lane mounts its component in the same commit; check once that settled.
    queueMicrotask(() => {
      if (!mounted.has(clipId) && clipDragRunning(clipId)) abortClipDrag();
    });
  }

  return { runClipDrag, clipDragRunning, abortClipDrag, clipMounted, clipUnmounted };
}

/** The page's clip gestures. */
export const clipDrags = createClipDrags();

export const { runClipDrag, clipDragRunning, abortClipDrag, clipMounted, clipUnmounted } = clipDrags;
