// Wires the knob recorder to the rest of MIDI REC: the clip recorder, firing, lane moves, the
// adoption of show cues and the reporting side's parameter memory. Kept apart from knobRun so
// that the reporting side can import the knob recorder without a cycle.

import { recordClip, recPrefire } from './core-record';
import { fireRecCue, moveOffSharedLane } from './core-press';
import { recHooks } from './core-state';
import { reportState } from './learn';
import { adoptShowCue } from './learn-store';
import { registerKnobHooks, setKnobHost } from './knobRun';

/** Called once by the module's start. */
export function registerKnobs(): void {
  setKnobHost({
    recordClip,
    recPrefire,
    fireRecCue,
    adoptShowCue,
    moveOffSharedLane,
    recentParams: () => reportState().params,
    lastParamValues: () => reportState().paramLast,
    padLightAddress: (address, key) => recHooks.padLightAddressOfOther?.(address, key) ?? false,
    padSendsItself: (key) => recHooks.padSendsItself?.(key) ?? false,
  });
  registerKnobHooks();
}
