// Keyframes of float clips: changing, deleting, copying and pasting points of a clip's curve,
// and the curve arithmetic a cut needs. Points sit at fractions of the clip, 0 to 1; pasted
// points keep clear of the ends and of each other.

import { folderPlayhead } from '../../model/helpers';
import { entryOf, mapWith } from '../../model/maps';
import { say } from '../../model/texts';
import type { Clip, ClipId, Keyframe } from '../../model/types';
import { round3 } from '../shared';
import type { GetState, SetState, Store } from '../types';

const KEYFRAME_MIN = 0.015;
const KEYFRAME_MAX = 0.985;
const KEYFRAME_NEAR = 0.004;

/** The curve's value at fraction f, linear between points and held beyond the ends. */
export function valueAt(points: Keyframe[], f: number): number {
  if (points.length === 0) return 0;
  if (f <= points[0].t) return points[0].v;
  const last = points[points.length - 1];
  if (f >= last.t) return last.v;
  for (let i = 1; i < points.length; i += 1) {
    const a = points[i - 1];
    const b = points[i];
    if (f <= b.t) return b.t === a.t ? b.v : a.v + ((b.v - a.v) * (f - a.t)) / (b.t - a.t);
  }
  return last.v;
}

/** The curve of the part of a clip kept when it is cut at fraction k. */
export function keyframesBeforeCut(points: Keyframe[], k: number): Keyframe[] {
  const kept = points.filter((p) => p.t < k - 1e-9).map((p) => ({ t: p.t / k, v: p.v }));
  if (kept.length === 0 || kept[0].t !== 0) kept.unshift({ t: 0, v: valueAt(points, 0) });
  kept.push({ t: 1, v: valueAt(points, k) });
  return kept;
}

export interface KeyframeActions {
  updateKeyframeValue(clipId: ClipId, index: number, value: number): void;
  deleteKeyframe(clipId: ClipId, index: number): void;
  deleteKeyframes(clipId: ClipId): void;
  copyKeyframes(clipId: ClipId): void;
  pasteKeyframe(clipId: ClipId, at?: number): void;
  pasteKeyframesAtPlayhead(clipId: ClipId): void;
}

export function createKeyframeActions(set: SetState, get: GetState): KeyframeActions {
  const step = (): void => get().pushHistory();
  const edit = (): void => get()._beginEdit();
  const log = (dir: string, msg: string): void => get()._pushOscLog(dir, msg);

  const keyframesOf = (clipId: string): { clip: Clip; points: Keyframe[] } | null => {
    const clip = entryOf(get().clips, clipId);
    if (!clip || !Array.isArray(clip.keyframes)) return null;
    return { clip, points: clip.keyframes };
  };

  const setKeyframes = (clip: Clip, keyframes: Keyframe[], extra: Partial<Store> = {}): void => {
    set({ clips: mapWith<Clip>(get().clips, clip.id, { ...clip, keyframes }), ...extra });
  };

  return {
    updateKeyframeValue: (clipId, index, value) => {
      const found = keyframesOf(clipId);
      if (!found || !Number.isFinite(value) || index < 0 || index >= found.points.length) return;
      if (found.points[index].v === value) return;
      edit();
      setKeyframes(
        found.clip,
        found.points.map((p, i) => (i === index ? { ...p, v: value } : p)),
      );
    },

    deleteKeyframe: (clipId, index) => {
      const found = keyframesOf(clipId);
      if (!found || index <= 0 || index >= found.points.length - 1) return;
      step();
      setKeyframes(
        found.clip,
        found.points.filter((_, i) => i !== index),
        { selectedKeyframe: null, selectedKeyframeIdx: null },
      );
    },

    deleteKeyframes: (clipId) => {
      const found = keyframesOf(clipId);
      const state = get();
      if (!found) return;
      const set_ = new Set<number>(
        state.selectedKeyframeIdx?.clipId === clipId
          ? state.selectedKeyframeIdx.idx
          : state.selectedKeyframe?.clipId === clipId
            ? [state.selectedKeyframe.index]
            : [],
      );
      const last = found.points.length - 1;
      const doomed = [...set_].filter((i) => i > 0 && i < last);
      if (doomed.length === 0) return;
      step();
      setKeyframes(
        found.clip,
        found.points.filter((_, i) => !doomed.includes(i)),
        { selectedKeyframe: null, selectedKeyframeIdx: null },
      );
      log('·', say('store.deletedKeyframes', { n: doomed.length }));
    },

    copyKeyframes: (clipId) => {
      const found = keyframesOf(clipId);
      const state = get();
      if (!found) return;
      const indexes =
        state.selectedKeyframeIdx?.clipId === clipId && state.selectedKeyframeIdx.idx.length > 0
          ? state.selectedKeyframeIdx.idx
          : state.selectedKeyframe?.clipId === clipId
            ? [state.selectedKeyframe.index]
            : [];
      const pts = [...new Set(indexes)]
        .sort((a, b) => a - b)
        .filter((i) => i >= 0 && i < found.points.length)
        .map((i) => ({ ...found.points[i] }));
      if (pts.length === 0) return;
      set({ keyframeClipboard: { multi: true, pts, span: pts[pts.length - 1].t - pts[0].t } });
      log('·', say('store.copiedKeyframes', { n: pts.length }));
    },

    pasteKeyframe: (clipId, at) => {
      const found = keyframesOf(clipId);
      const board = get().keyframeClipboard;
      if (!found || !board) return;
      const position = typeof at === 'number' && !Number.isNaN(at) ? at : 0.5;
      const clampKf = (p: number): number => Math.min(KEYFRAME_MAX, Math.max(KEYFRAME_MIN, p));
      let single: Keyframe | null = null;
      if (board.multi) {
        if (board.pts.length === 1) single = board.pts[0];
      } else single = { t: board.t ?? 0, v: board.v };
      if (single) {
        if (!Number.isFinite(single.v)) return;
        let p = clampKf(position);
        for (let i = 0; i < 100 && found.points.some((q) => Math.abs(q.t - p) < KEYFRAME_NEAR); i += 1) {
          p = Math.min(KEYFRAME_MAX, round3(p + 0.01));
        }
        const point = { t: p, v: single.v };
        const points = [...found.points, point].sort((a, b) => a.t - b.t);
        const index = points.indexOf(point);
        step();
        setKeyframes(found.clip, points, {
          selectedKeyframe: { clipId, index },
          selectedKeyframeIdx: { clipId, idx: [index] },
        });
        log('·', say('store.pastedKeyframe', { value: single.v.toFixed(3) }));
        return;
      }
      if (!board.multi) return;
      const pts = board.pts;
      if (pts.length === 0 || pts.some((p) => !Number.isFinite(p.t) || !Number.isFinite(p.v))) return;
      const s = clampKf(position);
      const placed: Keyframe[] = [];
      for (const p of pts) {
        let t = clampKf(s + (p.t - pts[0].t));
        const near = (x: number): boolean =>
          found.points.some((q) => Math.abs(q.t - x) < KEYFRAME_NEAR) || placed.some((q) => Math.abs(q.t - x) < KEYFRAME_NEAR);
        for (let i = 0; i < 200 && near(t); i += 1) t = Math.min(KEYFRAME_MAX, round3(t + 0.006));
        placed.push({ t, v: p.v });
      }
      step();
      setKeyframes(
        found.clip,
        [...found.points, ...placed].sort((a, b) => a.t - b.t),
        { selectedKeyframe: null, selectedKeyframeIdx: null },
      );
      log('·', say('store.pastedKeyframes', { n: placed.length }));
    },

    pasteKeyframesAtPlayhead: (clipId) => {
      const state = get();
      const clip = entryOf(state.clips, clipId);
      if (!clip) return;
      const playhead = folderPlayhead(state, state.activeFolderId);
      get().pasteKeyframe(clipId, (playhead - clip.startFrame) / Math.max(1, clip.durationFrames));
    },
  };
}
