// Store actions that replace the show: load a document, apply a show from the leading backup
// machine, start a new show; and the save-side helpers (export, audio references, markSaved).

import { defaultTracks, makeFolder } from '../../model/constructors';
import { revokeDropped } from '../../model/live';
import { emptyMap } from '../../model/maps';
import { say } from '../../model/texts';
import { tellBackend } from '../../model/backend';
import type { Snapshot, StoreData } from '../../model/types';
import { historyModule, quietly } from '../history';
import { storeHooks } from '../hooks';
import { defaultLtcInfo, defaultOscAddresses, showAtRest } from '../defaults';
import { roundFps, snapshotOf } from '../shared';
import type { DocumentActions, GetState, SetState, Store } from '../types';
import { audioRefId } from '../../document/audioRefs';
import { exportProject, normalizeProject, ProjectValidationError, validateProjectData } from '../../document/project';

function checked(document: unknown): Record<string, unknown> {
  const reason = validateProjectData(document);
  if (reason !== null) throw new ProjectValidationError(reason);
  return document as Record<string, unknown>;
}

/** The state's songs and clips with those of a kept undo step, whose blob URLs must stay alive. */
function withKeptSongs(
  state: StoreData,
  kept: Snapshot,
): Pick<StoreData, 'musicLibrary' | 'clips' | 'clipsClipboard' | 'musicClipboard'> {
  return {
    musicLibrary: [...state.musicLibrary, ...kept.musicLibrary],
    // Keyed apart, so that a clip of either show with the same id keeps its own URL.
    clips: Object.fromEntries([
      ...Object.entries(state.clips),
      ...Object.entries(kept.clips).map(([id, clip]) => [`kept:${id}`, clip] as const),
    ]),
    clipsClipboard: state.clipsClipboard,
    musicClipboard: state.musicClipboard,
  };
}

async function tellTimecode(fps: number, offset: number): Promise<void> {
  await tellBackend((to) => to.tcSetFps(roundFps(fps)));
  await tellBackend((to) => to.tcSetOffset(offset));
}

export function createDocumentActions(set: SetState, get: GetState): DocumentActions {
  const dropOpenEdit = (): void => {
    if (historyModule.timer !== null) historyModule.clock.clearTimeout(historyModule.timer);
    historyModule.timer = null;
    historyModule.pendingSnapshot = null;
  };

  const attempt = (fn: () => unknown): void => {
    try {
      const result = fn();
      if (result instanceof Promise) result.catch(() => undefined);
    } catch {
      // each stop step is independent
    }
  };

  return {
    exportProject: (options = {}) => exportProject(get(), options),

    _normalizeProject: (document, audioUrls = {}) => normalizeProject(document, audioUrls, get()),

    _ensureStopped: () => {
      void tellBackend((to) => to.tcStop());
      void tellBackend((to) => to.tcSeek(0));
      if (get().ltc.reading) attempt(() => storeHooks.stopLtc());
      attempt(() => get().releaseAllHolds());
      attempt(() => get().resetFired());
      attempt(() => storeHooks.clearLiveMarks());
      dropOpenEdit();
    },

    importProject: (document, options = {}) => {
      const doc = checked(document);
      const project = get()._normalizeProject(doc, options.audioUrls ?? {});
      get()._ensureStopped();
      const before = get();
      quietly(() =>
        set({
          ...project,
          ...showAtRest(),
          documentGeneration: get().documentGeneration + 1,
        }),
      );
      revokeDropped(before, get());
      void tellTimecode(project.fps, project.offsetFrames);
    },

    applySyncedShow: (document, options = {}) => {
      const doc = checked(document);
      const project = get()._normalizeProject(doc, options.audioUrls ?? {});
      const before = get();
      const local = before.ltc;
      const ltc = {
        ...project.ltc,
        audioInput: local.audioInput,
        inputDeviceId: local.inputDeviceId,
        channel: local.channel,
        audioOutput: local.audioOutput,
        outputDeviceId: local.outputDeviceId,
        multitrackEnable: local.multitrackEnable,
        oscInputPort: local.oscInputPort,
        oscInputIp: local.oscInputIp,
        delayMs: local.delayMs,
        videoMs: local.videoMs,
        reading: local.reading,
        generating: local.generating,
        locked: local.locked,
      };
      const has = (id: string | null): boolean => !!id && project.folders.some((f) => f.id === id);
      const activeFolderId = has(before.activeFolderId) ? before.activeFolderId : project.activeFolderId;
      const playingFolderId = has(before.playingFolderId)
        ? before.playingFolderId
        : before.playingFolderId
          ? activeFolderId
          : null;
      const active = project.folders.find((f) => f.id === activeFolderId)!;
      const offsetFolder = project.folders.find((f) => f.id === (playingFolderId ?? activeFolderId)) ?? active;
      const connecting = new Map(before.resolumeInstances.map((o) => [o.id, o.connecting]));
      const selectedClipIds = before.selectedClipIds.filter((id) => Object.prototype.hasOwnProperty.call(project.clips, id));
      const selectedCueIds = before.selectedCueIds.filter((id) => Object.prototype.hasOwnProperty.call(project.cues, id));
      // Unsaved edits of this machine are not thrown away by a show from elsewhere: the show as
      // it stood becomes the one undo step.
      const kept = before.dirty ? snapshotOf(before) : null;
      quietly(() =>
        set({
          projectName: project.projectName,
          fps: project.fps,
          folders: project.folders,
          cues: project.cues,
          clips: project.clips,
          musicLibrary: project.musicLibrary,
          resolumeInstances: project.resolumeInstances.map((o) =>
            connecting.has(o.id) && connecting.get(o.id) !== undefined ? { ...o, connecting: connecting.get(o.id) } : o,
          ),
          oscOutputs: project.oscOutputs,
          oscAddresses: project.oscAddresses,
          ltc,
          activeFolderId,
          playingFolderId,
          offsetFrames: offsetFolder.offsetFrames,
          tracks: active.tracks,
          selectedClipIds,
          selectedClipId:
            before.selectedClipId && Object.prototype.hasOwnProperty.call(project.clips, before.selectedClipId)
              ? before.selectedClipId
              : null,
          selectedCueIds,
          selectedCueId:
            before.selectedCueId && Object.prototype.hasOwnProperty.call(project.cues, before.selectedCueId)
              ? before.selectedCueId
              : null,
          selectedKeyframe: null,
          selectedKeyframeIdx: null,
          dirty: false,
          followModes: emptyMap(),
          _history: kept ? [kept] : [],
          _future: [],
          documentGeneration: get().documentGeneration + 1,
        }),
      );
      dropOpenEdit();
      revokeDropped(before, kept ? withKeptSongs(get(), kept) : get());
      if (!before.running && !before.ltc.reading) void tellTimecode(project.fps, offsetFolder.offsetFrames);
    },

    newProject: () => {
      get()._ensureStopped();
      const before = get();
      const main = makeFolder(say('store.mainFolderName'));
      quietly(() =>
        set({
          projectName: say('store.untitledProject'),
          fps: 30,
          offsetFrames: 0,
          folders: [main],
          activeFolderId: main.id,
          cues: emptyMap(),
          clips: emptyMap(),
          ltcInfo: defaultLtcInfo(),
          tracks: defaultTracks(),
          musicLibrary: [],
          oscLog: [],
          oscAddresses: defaultOscAddresses(),
          ...showAtRest(),
          ltc: { ...before.ltc, reading: false, generating: false, locked: false },
          documentGeneration: get().documentGeneration + 1,
        }),
      );
      revokeDropped(before, get());
      void tellTimecode(30, 0);
    },

    collectAudioRefs: () => {
      const state = get();
      const ids = new Set<string>();
      const add = (value: unknown): void => {
        const id = audioRefId(value);
        if (id !== null) ids.add(id);
      };
      const scan = (part: Pick<Snapshot, 'musicLibrary' | 'clips'> | Pick<StoreData, 'musicLibrary' | 'clips'>): void => {
        for (const song of part.musicLibrary) add(song.dataUrl);
        for (const clip of Object.values(part.clips)) add(clip.audioData);
      };
      scan(state);
      for (const snap of state._history) scan(snap);
      for (const snap of state._future) scan(snap);
      if (historyModule.pendingSnapshot) scan(historyModule.pendingSnapshot);
      for (const entry of state.clipsClipboard ?? []) add(entry.audioData);
      for (const song of state.musicClipboard ?? []) add(song.dataUrl);
      return [...ids];
    },

    markSaved: (options = {}) => {
      const current = options.seq === undefined || options.seq === historyModule.editSeq;
      quietly(() => {
        const patch: Partial<Store> = {};
        if (options.projectName !== undefined && options.projectName !== get().projectName) {
          patch.projectName = options.projectName;
        }
        if (current) patch.dirty = false;
        if (Object.keys(patch).length > 0) set(patch);
      });
      // Edits made while the file was written: what it holds is known no more.
      if (!current) historyModule.savedSignature = null;
      return current;
    },
  };
}
