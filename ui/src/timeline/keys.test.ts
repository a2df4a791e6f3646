import { beforeEach, describe, expect, it } from 'vitest';
import type { Track } from '../model/types';
import { freshStore, store } from '../store/testKit';
import { handleTimelineKey, type TimelineKey } from './keys';

beforeEach(() => {
  freshStore();
});

const videoLane = (): Track => store().folders.find((f) => f.id === store().activeFolderId)!.tracks.find((t) => t.kind === 'video')!;

describe('timeline keys', () => {
  const key = (k: string, mods: Partial<TimelineKey> = {}): TimelineKey => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    defaultPrevented: false,
    target: null,
    ...mods,
  });

  const twoClips = async () => {
    await store().setFps(25);
    const cueId = store().addCue({ durationFrames: 10 });
    const a = store().placeClip(cueId, videoLane().id, 100)!;
    const b = store().placeClip(cueId, videoLane().id, 200)!;
    store().setFocusedPanel('clips');
    return [a, b];
  };

  it('acts only while the timeline has the focus and the key does not go to a text field', async () => {
    const [a] = await twoClips();
    store().setSelectedClipIds([a]);
    store().setFocusedPanel('cues');
    expect(handleTimelineKey(key('ArrowRight'), store())).toBe(false);
    store().setFocusedPanel('clips');
    expect(handleTimelineKey(key('ArrowRight', { target: { tagName: 'INPUT', type: 'text' } as unknown as EventTarget }), store())).toBe(false);
    expect(handleTimelineKey(key('ArrowRight', { defaultPrevented: true }), store())).toBe(false);
    expect(store().clips[a].startFrame).toBe(100);
  });

  it('moves by a frame, or a second with Shift; H hides; Ctrl+D duplicates at the playhead', async () => {
    const [a, b] = await twoClips();
    store().setSelectedClipIds([a, b]);
    expect(handleTimelineKey(key('ArrowRight'), store())).toBe(true);
    expect(handleTimelineKey(key('ArrowLeft', { shiftKey: true }), store())).toBe(true);
    expect([store().clips[a].startFrame, store().clips[b].startFrame]).toEqual([76, 176]);
    expect(handleTimelineKey(key('H'), store())).toBe(true);
    expect(store().clips[a].hidden).toBe(true);
    expect(handleTimelineKey(key('d', { ctrlKey: true }), store())).toBe(true);
    expect(Object.keys(store().clips)).toHaveLength(4);
  });

  it('does nothing on an empty selection', async () => {
    await twoClips();
    store().clearClipSelection();
    for (const k of [key('d', { ctrlKey: true }), key('Delete'), key('h'), key('ArrowLeft'), key('c', { metaKey: true })]) {
      expect(handleTimelineKey(k, store())).toBe(false);
    }
    expect(Object.keys(store().clips)).toHaveLength(2);
  });
});
