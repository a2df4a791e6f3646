// While a schedule of this page is live, the back end fires the cues; its reports of what a
// tick did ("clock-cues", "ltc-cues") are mirrored into the interface: the fired marks, the
// OSC log lines the interface would have written itself, and the report listeners.

import { cueReportListeners, firedClips } from '../model/live';
import type { StoreData } from '../model/types';
import { cueLogLine, cueMessages } from '../firing/messages';
import { t } from '../i18n';

export interface CueReport {
  folder?: string;
  frame?: number;
  ids?: string[];
  gap?: number;
  down?: string[];
  up?: string[];
  held?: number;
  paused?: string[];
  resumed?: string[];
}

export type MirrorState = Pick<StoreData, 'clips' | 'cues' | 'resolumeInstances'>;

const list = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

/**
 * The clip a follow id names: the clip id, or for a column follow the clip id before "#",
 * followed by an optional "g", the layer and, for a further entry of the same layer, "." and
 * its place.
 */
function followClipId(id: string): { clipId: string; layer: string | null } {
  const hash = id.indexOf('#');
  if (hash < 0) return { clipId: id, layer: null };
  const layer = /^g?(\d+)/.exec(id.slice(hash + 1));
  return { clipId: id.slice(0, hash), layer: layer ? layer[1] : id.slice(hash + 1) };
}

export function mirrorNative(
  raw: unknown,
  note: string,
  state: MirrorState,
  log: (dir: string, msg: string) => void,
  fullState: unknown = state,
): void {
  const report = (raw ?? {}) as CueReport;
  for (const listener of cueReportListeners.values()) {
    try {
      (listener as (report: unknown, state: unknown) => void)(report, fullState);
    } catch {
      // One listener's failure must not keep the others or the log from the report.
    }
  }
  let suffix = note;
  if (Number(report.held) > 0) suffix += '  ' + t('store.heldByBackup');
  const cueOf = (clipId: string) => {
    const clip = state.clips[clipId];
    return clip?.cueId ? state.cues[clip.cueId] : undefined;
  };
  for (const id of list(report.up)) {
    const cue = cueOf(id);
    if (cue) log('▲', t('store.holdUp', { address: cue.oscAddress }));
  }
  for (const id of list(report.ids)) {
    const cue = cueOf(id);
    if (!cue) continue;
    firedClips.add(id);
    const line = cueLogLine(cue, cueMessages(cue, state.resolumeInstances, state.clips[id]?.args), suffix);
    if (line) log(line[0], line[1]);
  }
  for (const id of list(report.down)) {
    const cue = cueOf(id);
    if (cue) log('▼', t('store.holdDown', { address: cue.oscAddress }));
  }
  const follows: Array<[string[], string, string]> = [
    [list(report.paused), '⏸', 'follow.logPaused'],
    [list(report.resumed), '▶', 'follow.logResumed'],
  ];
  for (const [ids, mark, key] of follows) {
    for (const id of ids) {
      const { clipId, layer } = followClipId(id);
      const cue = cueOf(clipId);
      if (!cue) continue;
      const name = layer === null ? cue.name : `${cue.name} · Layer ${layer}`;
      log(mark, t(key, { name }));
    }
  }
}
