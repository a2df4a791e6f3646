// What the OSC queries to Resolume keep in the store: how many answers are awaited (the OSC
// input forwards to the page while any is) and the play modes learned per Resolume clip base.

import { isFollowMode } from '../../model/cleaners';
import { copyMap, entryOf } from '../../model/maps';
import type { FollowMode } from '../../model/types';
import type { GetState, SetState } from '../types';

export interface OscQuerySlice {
  oscQuerying: number;
  /** Raises or lowers the count of awaited answers, never below 0. */
  _changeOscQuerying(delta: number): void;
  /** Adds learned play modes (clip base -> mode); unknown modes are ignored. */
  mergeFollowModes(found: Iterable<[string, FollowMode | null | undefined]>): void;
}

export function createOscQuerySlice(set: SetState, get: GetState): OscQuerySlice {
  return {
    oscQuerying: 0,
    _changeOscQuerying: (delta) => set({ oscQuerying: Math.max(0, get().oscQuerying + delta) }),
    mergeFollowModes: (found) => {
      const current = get().followModes;
      let next: typeof current | null = null;
      for (const [base, mode] of found) {
        if (!isFollowMode(mode) || entryOf(current, base) === mode) continue;
        next ??= copyMap(current);
        next[base] = mode;
      }
      if (next) set({ followModes: next });
    },
  };
}
