// The clock and its transport: the frame rate (rescaling the show when whole frames per second
// change), the active offset, the LTC settings and reader state, automatic cue firing, and the
// transport object that drives playback.

import { emptyMap } from '../../model/maps';
import { tellBackend } from '../../model/backend';
import type { ClipMap, CueMap, LtcInfo, LtcSettings, RegisteredTransport } from '../../model/types';
import { activeFolderOf, finite, roundFps, withFolderOffset } from '../shared';
import type { GetState, SetState, Store } from '../types';

export interface TransportActions {
  setFps(fps: number): Promise<void>;
  setOffsetFrames(frames: number): Promise<void>;
  updateLtc(patch: Partial<LtcSettings>): void;
  _setLtcInfo(patch: Partial<LtcInfo>): void;
  _setLtcLocked(on: boolean): void;
  setAutoTrigger(on: boolean): void;
  registerTransport(transport: RegisteredTransport | null): void;
}

export function createTransportActions(set: SetState, get: GetState): TransportActions {
  const step = (): void => get().pushHistory();

  return {
    setFps: async (fps) => {
      if (typeof fps !== 'number' || !Number.isFinite(fps) || fps <= 0) return;
      const state = get();
      if (fps === state.fps && fps === state.ltc.frames) return;
      const oldRate = roundFps(state.fps);
      const newRate = roundFps(fps);
      const rescale = oldRate !== newRate;
      if (rescale) step();
      const now = get();
      const patch: Partial<Store> = { fps, ltc: { ...now.ltc, frames: fps } };
      if (rescale) {
        const keepTc = (f: number): number => {
          const seconds = Math.floor(f / oldRate);
          const frame = f % oldRate;
          return seconds * newRate + Math.min(newRate - 1, Math.round((frame * newRate) / oldRate));
        };
        const scale = (f: number, least = 0): number => Math.max(least, Math.round((f * newRate) / oldRate));
        patch.offsetFrames = keepTc(now.offsetFrames);
        patch.folders = now.folders.map((f) => ({ ...f, offsetFrames: keepTc(f.offsetFrames) }));
        const active = patch.folders.find((f) => f.id === now.activeFolderId);
        if (active) patch.tracks = active.tracks;
        const clips: ClipMap = emptyMap();
        for (const [id, clip] of Object.entries(now.clips)) {
          clips[id] = { ...clip, startFrame: scale(clip.startFrame), durationFrames: scale(clip.durationFrames, 1) };
        }
        patch.clips = clips;
        const cues: CueMap = emptyMap();
        for (const [id, cue] of Object.entries(now.cues)) {
          cues[id] = { ...cue, triggerFrame: scale(cue.triggerFrame), durationFrames: scale(cue.durationFrames, 1) };
        }
        patch.cues = cues;
        patch.currentFrame = scale(now.currentFrame);
        const playheads = emptyMap<number>();
        for (const [id, frame] of Object.entries(now.folderPlayheads)) playheads[id] = scale(frame);
        patch.folderPlayheads = playheads;
      }
      set(patch);
      await tellBackend((to) => to.tcSetFps(newRate));
      if (rescale) {
        await tellBackend((to) => to.tcSeek(get().currentFrame));
        await tellBackend((to) => to.tcSetOffset(get().offsetFrames));
      }
    },

    setOffsetFrames: async (frames) => {
      const offset = Math.max(0, Math.round(finite(frames, 0)));
      const state = get();
      const folder = activeFolderOf(state);
      if (offset === state.offsetFrames && (!folder || folder.offsetFrames === offset)) return;
      get()._beginEdit();
      set({ offsetFrames: offset, ...(folder ? withFolderOffset(get(), folder.id, offset) : {}) });
      get()._flushEdit();
      await tellBackend((to) => to.tcSetOffset(offset));
    },

    updateLtc: (patch) => set((s) => ({ ltc: { ...s.ltc, ...patch } })),

    _setLtcInfo: (patch) => {
      const info = get().ltcInfo;
      const differs = (Object.keys(patch) as (keyof typeof patch)[]).some((key) => info[key] !== patch[key]);
      if (differs) set({ ltcInfo: { ...info, ...patch } });
    },

    _setLtcLocked: (on) => {
      const ltc = get().ltc;
      if (ltc.locked !== on) set({ ltc: { ...ltc, locked: on } });
    },

    setAutoTrigger: (on) => set({ autoTrigger: !!on }),

    registerTransport: (transport) => set({ _transport: transport }),
  };
}
