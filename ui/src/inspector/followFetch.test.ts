import { describe, expect, it, vi } from 'vitest';
import { makeClip, makeCue } from '../model/constructors';
import type { Clip, Cue } from '../model/types';
import { fetchFollow, type FollowFetchDeps } from './followFetch';

function fixture(address: string, answer: { secs: number | null; mode: string | null }, targets = [{ host: '127.0.0.1', port: 7000 }]) {
  const cue: Cue = makeCue({ oscAddress: address });
  const clip: Clip = { ...makeClip(cue.id, 'v1', 0, 100, '#ff7a1a', 'c'), folderId: 'F', follow: true };
  let held: Clip = clip;
  const deps: FollowFetchDeps = {
    targets: () => targets,
    clipInfo: vi.fn(async () => answer),
    autoFollowSecs: vi.fn(async () => undefined),
    setClipFollowSecs: vi.fn((_id, seconds, mode) => {
      held = { ...held, followSecs: seconds, ...(mode ? { followMode: mode as Clip['followMode'] } : {}) };
    }),
    clipNow: () => held,
  };
  return { cue, clip, deps, held: () => held };
}

describe('Get from Resolume', () => {
  it('stores the clip length and mode and reports the seconds with two decimals', async () => {
    const { cue, clip, deps, held } = fixture('/composition/layers/1/clips/2/connect', { secs: 2, mode: 'once' });
    expect(await fetchFollow(clip, cue, deps)).toEqual({ key: 'follow.gotLen', params: { s: '2.00' } });
    expect(deps.clipInfo).toHaveBeenCalledWith([{ host: '127.0.0.1', port: 7000 }], 1, 2);
    expect(held()).toMatchObject({ followSecs: 2, followMode: 'once' });
  });

  it.each([
    { name: 'no OSC Out to ask', address: '/composition/layers/1/clips/2/connect', targets: [], key: 'follow.noTarget' },
    { name: 'Resolume silent', address: '/composition/layers/1/clips/2/connect', targets: undefined, key: 'follow.noAnswer' },
    { name: 'a column without clips', address: '/composition/columns/3/connect', targets: undefined, key: 'follow.colNone' },
  ])('$name gives $key and stores nothing', async ({ address, targets, key }) => {
    const { cue, clip, deps } = fixture(address, { secs: null, mode: null }, targets);
    expect(await fetchFollow(clip, cue, deps)).toEqual({ key });
    expect(deps.setClipFollowSecs).not.toHaveBeenCalled();
  });

  it('asks a column with force and says nothing once its clips are known', async () => {
    const { cue, clip, deps } = fixture('/composition/columns/3/connect', { secs: null, mode: null });
    deps.clipNow = () => ({ ...clip, followClips: [{ layer: 1, secs: 2 }] });
    expect(await fetchFollow(clip, cue, deps)).toBeNull();
    expect(deps.autoFollowSecs).toHaveBeenCalledWith([clip.id], true);
  });
});
