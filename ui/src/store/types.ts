// The store's type: the state (StoreData, model/types) and the actions of every slice. Each
// slice under slices/ declares its own actions; the document actions live in slices/document.

import type { Keyframe, ProjectData, ProjectDocument, StoreData } from '../model/types';
import type { ClipActions } from './slices/clips';
import type { CueActions } from './slices/cues';
import type { FiringActions } from './slices/firing';
import type { FolderActions } from './slices/folders';
import type { HistoryActions } from './slices/history';
import type { KeyframeActions } from './slices/keyframes';
import type { LtcActions } from './slices/ltc';
import type { OutputActions } from './slices/outputs';
import type { OscQuerySlice } from './slices/oscQuery';
import type { PickerActions } from './slices/picker';
import type { ScheduleActions } from './slices/schedule';
import type { SessionSlice } from './slices/session';
import type { SelectionActions } from './slices/selection';
import type { SongActions } from './slices/songs';
import type { TransportActions } from './slices/transport';
import type { ViewActions } from './slices/view';

export type {
  ClipActions,
  CueActions,
  FiringActions,
  FolderActions,
  HistoryActions,
  KeyframeActions,
  OutputActions,
  ScheduleActions,
  SelectionActions,
  SongActions,
  TransportActions,
  ViewActions,
};
export type { MusicPlacement, SongInput } from './slices/songs';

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

export type Store = StoreData &
  HistoryActions &
  FolderActions &
  CueActions &
  ClipActions &
  KeyframeActions &
  SongActions &
  OutputActions &
  TransportActions &
  SelectionActions &
  ViewActions &
  ScheduleActions &
  FiringActions &
  LtcActions &
  DocumentActions &
  SessionSlice &
  PickerActions &
  OscQuerySlice;

type CueSelectionActions = Pick<SelectionActions, 'setSelectedCueIds' | 'clearCueSelection'>;

/** History, folders and tracks, cues, OSC endpoints and log, the clock, the view, the cue selection. */
export type CoreActions = HistoryActions &
  FolderActions &
  CueActions &
  OutputActions &
  TransportActions &
  ViewActions &
  CueSelectionActions;

/** Clips, keyframes, songs and the selection of clips, keyframes and songs. */
export type EditingActions = ClipActions & KeyframeActions & SongActions & Omit<SelectionActions, keyof CueSelectionActions>;

export type SetState = (partial: Partial<Store> | ((state: Store) => Partial<Store>)) => void;
export type GetState = () => Store;

/** The keyframes point list type, re-exported for editing views. */
export type { Keyframe };
