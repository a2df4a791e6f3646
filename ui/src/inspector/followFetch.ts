// "Get from Resolume" of the follow box: asks Resolume for the length (and play mode) of the
// clip or the column a Trigger cue connects, and stores what came back on the clip. The OSC
// queries and the store are passed in, so the same steps run against a real back end in tests.

import { parseClipConnect, parseColumnConnect } from '../model/helpers';
import type { Clip, ClipId, Cue } from '../model/types';

export interface OscTargetRef {
  host: string;
  port: number;
}

export interface FollowFetchDeps {
  targets(cue: Cue): OscTargetRef[];
  clipInfo(targets: OscTargetRef[], layer: number, clip: number): Promise<{ secs: number | null; mode: string | null }>;
  autoFollowSecs(clipIds: ClipId[], force: boolean): Promise<unknown>;
  setClipFollowSecs(id: ClipId, seconds: number, mode?: string): void;
  /** The clip as the store holds it after the fetch. */
  clipNow(id: ClipId): Clip | undefined;
}

/** The follow box's message after a fetch: a text key with its parameters, or nothing. */
export type FollowMessage = { key: string; params?: Record<string, string> } | null;

export async function fetchFollow(clip: Clip, cue: Cue, deps: FollowFetchDeps): Promise<FollowMessage> {
  const targets = deps.targets(cue);
  if (targets.length === 0) return { key: 'follow.noTarget' };
  if (parseColumnConnect(cue.oscAddress)) {
    await deps.autoFollowSecs([clip.id], true);
    const after = deps.clipNow(clip.id);
    return after?.followClips && after.followClips.length > 0 ? null : { key: 'follow.colNone' };
  }
  const connect = parseClipConnect(cue.oscAddress);
  if (!connect) return null;
  const info = await deps.clipInfo(targets, connect.layer, connect.clip);
  if (info.secs === null || !Number.isFinite(info.secs) || info.secs <= 0) return { key: 'follow.noAnswer' };
  deps.setClipFollowSecs(clip.id, info.secs, info.mode ?? undefined);
  return { key: 'follow.gotLen', params: { s: info.secs.toFixed(2) } };
}
