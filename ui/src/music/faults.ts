// The music clips whose song the back end's player cannot play, with its reason; their clips
// show it on the timeline.

import { create } from 'zustand';

interface MusicFaults {
  /** Clip id -> the player's reason. */
  faults: Readonly<Record<string, string>>;
}

export const useMusicFaults = create<MusicFaults>(() => ({ faults: {} }));

export function setMusicFaults(faults: Record<string, string>): void {
  useMusicFaults.setState({ faults });
}

/** The reason the clip's song cannot play, or null. */
export function useMusicFault(clipId: string): string | null {
  return useMusicFaults((state) => (Object.prototype.hasOwnProperty.call(state.faults, clipId) ? state.faults[clipId] : null));
}
