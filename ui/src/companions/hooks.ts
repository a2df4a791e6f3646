// Lends MIDI REC the companion side: presses, own addresses, tempo sync, knob samples, clean-up.

import { recHooks } from '../midirec/core-state';
import { BPM_PORT } from './pads';
import { pressedPadAddresses, resetCompanionPresses, routeCompanion } from './press';
import { bpmOwnAddresses, bpmPadCueIds, bpmPadRef, isBpmSync, padLightAddressOfOther, padLightRef } from './tables';

let hooked = false;

/** Lends MIDI REC the companion side (once; both link starts call it). */
export function registerCompanionHooks(): void {
  if (hooked) return;
  hooked = true;
  recHooks.companion = routeCompanion;
  recHooks.noDupPort = (port) => port === BPM_PORT;
  recHooks.companionCues = bpmPadCueIds;
  recHooks.resets.add(resetCompanionPresses);
  recHooks.companionLearn = {
    ownAddresses: () => {
      const own = new Set(bpmOwnAddresses());
      for (const a of pressedPadAddresses()) own.add(a);
      return own;
    },
    isTempoSync: isBpmSync,
  };
  recHooks.padLightAddressOfOther = padLightAddressOfOther;
  recHooks.padSendsItself = (key) => !!padLightRef(key)?.address;
  recHooks.bpmPadOf = (key) => {
    const pad = bpmPadRef(key);
    return pad ? { name: pad.name, address: pad.address, cueId: pad.cueId, messages: pad.subs } : null;
  };
}
