// REC clean-up: clips recorded twice (a press and Resolume's late answer to it, or two presses
// landing on one Resolume layer at once), cues of the BPM companion that learned a wrong address,
// and recording cues no clip uses any more. Finding is pure; cleaning is one undo step.

import { t } from '../i18n';
import { isRecCue } from '../model/helpers';
import { dropOrphanRecCues, orphanRecCues } from '../model/live';
import { copyMap, emptyMap, entryOf } from '../model/maps';
import { storeLog } from '../model/storeRef';
import type { Clip, ClipId, ClipMap, Cue, CueId, CueMap, Folder, MidiLearn, StoreData } from '../model/types';
import { useStore } from '../store';
import { repairedSelection } from '../store/shared';
import { midiKeyLabel, slotOf } from './labels';
import type { BpmPadInfo, BpmPadLookup } from './types';

export type { BpmPadInfo, BpmPadLookup } from './types';

type CleanState = Pick<StoreData, 'cues' | 'clips' | 'fps'>;

/** The sync addresses the BPM companion uses when its pads name none. */
const BPM_SYNC_DEFAULTS = new Set(['/composition/tempocontroller/tempo', '/composition/tempocontroller/resync']);

const PRESS_WEIGHT = 1_000_000;

const cueOf = (cues: CueMap, id: CueId | null): Cue | undefined => entryOf(cues, id);

const hasKeyframes = (clip: Clip): boolean => Array.isArray(clip.keyframes) && clip.keyframes.length > 0;

/** Recorded from a press (not one of Resolume's own triggers). */
function pressRecorded(clip: Clip): boolean {
  const rec = clip.rec;
  if (!rec || typeof rec !== 'object') return false;
  return (rec as { src?: unknown }).src !== 'resolume';
}

const weight = (clip: Clip): number => (pressRecorded(clip) ? PRESS_WEIGHT : 0) + Math.max(1, clip.durationFrames);
const keyed = (cue: Cue | undefined): boolean => !!cue && (!!cue.midiKey || !!cue.midiLearn);

function pressId(clip: Clip): number | null {
  return typeof clip.recPress === 'number' && Number.isFinite(clip.recPress) ? clip.recPress : null;
}

function groupBy<T>(items: Iterable<T>, keyOf: (item: T) => string | null): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const key = keyOf(item);
    if (key === null) continue;
    const list = groups.get(key);
    if (list) list.push(item);
    else groups.set(key, [item]);
  }
  return groups;
}

/** Ids of clips recorded twice, which clean-up removes. */
export function findDupes(state: CleanState): ClipId[] {
  const marked = new Set<ClipId>();
  const window = Math.round(3 * (state.fps || 30));
  const clips = Object.values(state.clips);

  const byAddress = groupBy(clips, (clip) => {
    if (clip.isMusic || hasKeyframes(clip)) return null;
    const cue = cueOf(state.cues, clip.cueId);
    if (!cue || !cue.oscAddress || cue.mode === 'float') return null;
    return `${clip.folderId}\n${cue.oscAddress.toLowerCase()}`;
  });
  for (const group of byAddress.values()) {
    group.sort((a, b) => a.startFrame - b.startFrame || weight(b) - weight(a));
    for (let i = 0; i < group.length; i += 1) {
      const first = group[i];
      if (marked.has(first.id)) continue;
      for (let j = i + 1; j < group.length && group[j].startFrame - first.startFrame <= window; j += 1) {
        const later = group[j];
        if (marked.has(later.id)) continue;
        const sameCue = later.cueId === first.cueId;
        if (sameCue && later.startFrame - first.startFrame <= 1) {
          marked.add(later.id);
          continue;
        }
        // Resolume's answer to a press, heard late and recorded as a clip of its own.
        const laterCue = cueOf(state.cues, later.cueId);
        const answer = (sameCue && keyed(laterCue)) || !keyed(laterCue);
        if (pressRecorded(first) && !pressRecorded(later) && answer) marked.add(later.id);
      }
    }
  }

  // Two presses on one Resolume layer (or column) at one frame: Resolume shows only the later.
  const bySlot = groupBy(
    clips.map((clip, index) => ({ clip, index })),
    ({ clip }) => {
      if (marked.has(clip.id) || clip.isMusic || hasKeyframes(clip)) return null;
      const cue = cueOf(state.cues, clip.cueId);
      if (!cue || !cue.oscAddress || !(clip.recd || isRecCue(cue))) return null;
      const slot = slotOf(cue.oscAddress);
      if (!slot.startsWith('layer:') && !slot.startsWith('column:')) return null;
      return `${clip.folderId}\n${slot}`;
    },
  );
  for (const group of bySlot.values()) {
    for (const a of group) {
      const replaced = group.some((b) => {
        if (b === a || Math.abs(b.clip.startFrame - a.clip.startFrame) > 1) return false;
        const pa = pressId(a.clip);
        const pb = pressId(b.clip);
        if (pa !== null && pb !== null) return pb > pa;
        return b.index > a.index;
      });
      if (replaced) marked.add(a.clip.id);
    }
  }
  return [...marked];
}

/** Cues of BPM companion pads that learned an address from Resolume they must not have. */
export function findWrongBpm(state: Pick<StoreData, 'cues'>, padOf: BpmPadLookup): CueId[] {
  const wrong: CueId[] = [];
  for (const cue of Object.values(state.cues)) {
    if (cue.isFolder || !cue.midiKey || !cue.oscAddress) continue;
    const kind = cue.midiLearn?.kind;
    if (kind !== 'event' && kind !== 'param') continue;
    const base = cue.midiKey.split('@')[0];
    const pad = padOf(base);
    const keyOnly = !!pad && !pad.address && !pad.cueId && !(pad.messages && pad.messages.length > 0);
    const syncOnBpmChannel = base.startsWith('n:16:') && BPM_SYNC_DEFAULTS.has(cue.oscAddress.toLowerCase());
    if (keyOnly || syncOnBpmChannel) wrong.push(cue.id);
  }
  return wrong;
}

/** Recording cues that no clip uses once the given clips are gone (cues in use are kept). */
export function findOrphans(state: Pick<StoreData, 'cues' | 'clips'>, dupIds: Iterable<ClipId>): CueId[] {
  return orphanRecCues(state, dupIds);
}

/** A wrongly learned BPM cue given back to its pad as a MIDI-key-only cue. */
function padCue(cue: Cue, pad: BpmPadInfo | null): Cue {
  const next: Cue = { ...cue };
  delete next.upArgs;
  delete next.oscOutId;
  const midiLearn: MidiLearn = { kind: 'bpm', midiOnly: true };
  return {
    ...next,
    oscAddress: '',
    name: pad?.name || midiKeyLabel(cue.midiKey ?? ''),
    args: [],
    mode: cue.mode === 'float' ? 'trigger' : cue.mode,
    midiLearn,
  };
}

export interface CleanResult {
  clips: ClipMap;
  cues: CueMap;
  folders: Folder[];
  dupes: number;
  wrong: number;
  orphans: number;
}

/** The state after clean-up, or null when there is nothing to clean. */
export function cleaned(
  state: Pick<StoreData, 'cues' | 'clips' | 'fps' | 'folders'>,
  padOf: BpmPadLookup,
): CleanResult | null {
  const dupIds = findDupes(state);
  const wrongIds = findWrongBpm(state, padOf);
  const orphanIds = findOrphans(state, dupIds);
  if (dupIds.length + wrongIds.length + orphanIds.length === 0) return null;
  const gone = new Set(dupIds);
  const clips = emptyMap<Clip>();
  for (const [id, clip] of Object.entries(state.clips)) if (!gone.has(id)) clips[id] = clip;
  const cues = copyMap(state.cues);
  for (const id of wrongIds) cues[id] = padCue(cues[id], padOf((cues[id].midiKey ?? '').split('@')[0]));
  const copy = { cues, clips, folders: state.folders };
  const orphans = dropOrphanRecCues(copy, orphanIds);
  return { clips, cues: copy.cues, folders: copy.folders, dupes: dupIds.length, wrong: wrongIds.length, orphans };
}

/**
 * The REC bar's clean button: one undo step; returns how many things were cleaned. `padOf` is
 * where the companion link's pad table answers from (no pad before it is wired).
 */
export function cleanDupes(padOf: BpmPadLookup): number {
  const store = useStore.getState();
  const result = cleaned(store, padOf);
  if (!result) return 0;
  store.pushHistory();
  const now = useStore.getState();
  const active = result.folders.find((f) => f.id === now.activeFolderId);
  useStore.setState({
    clips: result.clips,
    cues: result.cues,
    folders: result.folders,
    ...(active ? { tracks: active.tracks } : {}),
    ...repairedSelection(now, { clips: result.clips, cues: result.cues, musicLibrary: now.musicLibrary }),
  });
  if (result.dupes > 0) storeLog('●', t('midirec.cleanDone', { n: result.dupes }));
  if (result.wrong > 0) storeLog('●', t('midirec.cleanWrongDone', { n: result.wrong }));
  if (result.orphans > 0) storeLog('●', t('midirec.cleanOrphansDone', { k: result.orphans }));
  return result.dupes + result.wrong + result.orphans;
}
