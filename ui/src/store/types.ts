// The store's action interfaces. The state members are StoreData (model/types).

import type { CueOptions } from '../model/constructors';
import type {
  Clip,
  ClipId,
  Cue,
  CueId,
  CueMode,
  FolderId,
  Keyframe,
  LtcInfo,
  LtcSettings,
  OscInput,
  OscOut,
  Panels,
  ProjectData,
  ProjectDocument,
  RegisteredTransport,
  Snapshot,
  Song,
  SongId,
  SongNoteBlock,
  SongNoteItem,
  StoreData,
  TrackKind,
} from '../model/types';

export interface CoreActions {
  pushHistory(): void;
  _beginEdit(): void;
  _flushEdit(): void;
  commitClip(): void;
  undo(): void;
  redo(): void;
  _snapshot(): Snapshot;

  addFolder(name?: string): FolderId;
  setActiveFolder(id: FolderId): void;
  setFolderOffset(id: FolderId, frames: number): void;
  renameFolder(id: FolderId, name: string): void;
  moveFolder(id: FolderId, beforeId?: FolderId | null): void;
  moveCueInFolder(folderId: FolderId, cueId: CueId, beforeCueId?: CueId | null): void;
  setFolderColor(id: FolderId, color: string): void;
  toggleFolderCollapse(id: FolderId): void;
  duplicateFolder(id: FolderId): FolderId | null;
  deleteFolder(id: FolderId): void;
  parkFolder(id: FolderId, frame: number): void;
  setFolderPlayhead(id: FolderId, frame: number): void;

  addCue(options?: CueOptions): CueId;
  updateCue(id: CueId, patch: Partial<Cue>): void;
  setCueMode(id: CueId, mode: CueMode): void;
  deleteCue(id: CueId): void;
  setSelectedCueIds(ids: CueId[]): void;
  clearCueSelection(): void;
  copySelectedCues(cut?: boolean): void;
  pasteCuesToActiveFolder(): void;
  deleteSelectedCues(): void;
  moveSelectedCues(direction: number): void;
  setSelectedCuesColor(color: string): void;
  setSelectedCuesOscOut(outId: string): void;

  addTrack(kind: TrackKind): void;
  renameTrack(id: string, name: string): void;
  toggleTrackLock(id: string): void;
  removeTrack(id: string): void;

  addResolume(): void;
  updateResolume(id: string, patch: Partial<OscOut>): void;
  removeResolume(id: string): void;
  setResolumeConnected(id: string, on: boolean): void;
  connectResolume(id: string): void;
  addOscInput(): void;
  updateOscInput(id: string, patch: Partial<OscInput>): void;
  removeOscInput(id: string): void;

  setFps(fps: number): Promise<void>;
  setOffsetFrames(frames: number): Promise<void>;
  updateLtc(patch: Partial<LtcSettings>): void;
  _setLtcInfo(patch: Partial<LtcInfo>): void;
  _setLtcLocked(on: boolean): void;
  setAutoTrigger(on: boolean): void;
  toggleOscMonitor(): void;
  setFocusedPanel(name: string | null): void;
  registerTransport(transport: RegisteredTransport | null): void;
  setMiniOpen(open: boolean): void;
  setZoom(zoom: number): void;
  setCounterScale(scale: number): void;
  setTrackHeight(height: number): void;
  togglePanel(name: keyof Panels): void;
  setPanel(name: keyof Panels, value: boolean): void;
  setWebRemoteRunning(on: boolean, port?: number | null): void;
  toggleMini(open?: boolean): Promise<boolean>;
  _pushOscLog(dir: string, msg: string): void;
}

export type SongInput = Partial<Song> & { [key: string]: unknown };
export type MusicPlacement = Partial<Song> & { musicId?: SongId; seconds?: number; color?: string; [key: string]: unknown };

export interface EditingActions {
  placeClip(cueId: CueId, trackId: string, frame: number): ClipId | null;
  placeMusicClip(song: MusicPlacement, trackId: string, frame: number): ClipId | null;
  updateClip(id: ClipId, patch: Partial<Clip>): void;
  updateClips(patches: Record<ClipId, Partial<Clip>>): void;
  moveSelectedClipsBy(frames: number): void;
  recolorSelectedClips(color: string): void;
  cutClipAt(id: ClipId, frame: number): void;
  deleteSelectedClips(): void;
  copySelectedClips(cut?: boolean): void;
  pasteClipsToActiveFolder(): void;
  setClipNote(id: ClipId, text: string): void;
  openClipNote(id: ClipId): void;
  closeClipNote(): void;
  setClipsStartOnly(ids: ClipId[], on: boolean): void;
  setClipsHidden(ids: ClipId[], on: boolean): number;
  toggleClipsHidden(ids: ClipId[]): void;
  setClipsFollow(ids: ClipId[], on: boolean): void;
  setClipFollowSecs(id: ClipId, seconds: number, mode?: string): void;

  selectClip(id: ClipId | null): void;
  setSelectedClipIds(ids: ClipId[]): void;
  toggleClipSelected(id: ClipId): void;
  selectAllClipsInActiveFolder(): void;
  clearClipSelection(): void;
  setScissorMode(on: boolean): void;

  setSelectedKeyframe(clipId: ClipId | null, index: number | null): void;
  setSelectedKeyframes(clipId: ClipId, indexes: number[]): void;
  toggleKeyframeSelected(clipId: ClipId, index: number, additive: boolean): void;
  updateKeyframeValue(clipId: ClipId, index: number, value: number): void;
  deleteKeyframe(clipId: ClipId, index: number): void;
  deleteKeyframes(clipId: ClipId): void;
  copyKeyframes(clipId: ClipId): void;
  pasteKeyframe(clipId: ClipId, at?: number): void;
  pasteKeyframesAtPlayhead(clipId: ClipId): void;

  addMusic(song: SongInput): SongId;
  removeMusic(id: SongId): void;
  updateMusic(id: SongId, patch: Partial<Song>): void;
  setSelectedMusicIds(ids: SongId[]): void;
  clearMusicSelection(): void;
  deleteSelectedMusic(): void;
  copySelectedMusic(cut?: boolean): void;
  pasteMusic(): void;
  moveSelectedMusic(direction: number): void;
  sortMusicLibrary(): void;
  openMusicNotes(id: SongId): void;
  closeMusicNotes(): void;
  setMusicNotes(id: SongId, notes: unknown): void;
  setNoteLaneEdit(value: StoreData['noteLaneEdit']): void;
  addMusicNoteAt(songId: SongId, seconds: number): string | null;
  addMusicNoteItem(songId: SongId, blockId: string): string | null;
  updateMusicNote(songId: SongId, blockId: string, itemId: string | null, patch: Partial<SongNoteBlock & SongNoteItem>): void;
  removeMusicNote(songId: SongId, blockId: string, itemId?: string | null): void;
  songTimeAtPlayhead(songId: SongId): number | null;
  seekToSongTime(songId: SongId, seconds: number): boolean;
}

export interface LoadOptions {
  audioUrls?: Record<string, string>;
}

export interface DocumentActions {
  exportProject(options?: { projectName?: string }): ProjectDocument;
  importProject(document: unknown, options?: LoadOptions): void;
  applySyncedShow(document: unknown, options?: LoadOptions): void;
  newProject(): void;
  collectAudioRefs(): string[];
  markSaved(options?: { seq?: number; projectName?: string }): boolean;
  _ensureStopped(): void;
  _normalizeProject(document: Record<string, unknown>, audioUrls?: Record<string, string>): ProjectData;
}

export type Store = StoreData & CoreActions & EditingActions & DocumentActions;

export type SetState = (partial: Partial<Store> | ((state: Store) => Partial<Store>)) => void;
export type GetState = () => Store;

/** The keyframes point list type, re-exported for editing views. */
export type { Keyframe };
