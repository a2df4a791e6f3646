// Wires the knob recorder to the rest of MIDI REC: the clip recorder, firing, lane moves, the
// adoption of show cues and the reporting side's parameter memory. Kept apart from knobRun so
// that the reporting side can import the knob recorder without a cycle.

import { recordClip, recPrefire } from './core-record';
import { fireRecCue, moveOffSharedLane } from './core-press';
import { reportState } from './learn';
import { adoptShowCue } from './learn-store';
import { registerKnobHooks, setKnobHost } from './knobRun';

let padLightAddress: ((address: string, key: string) => boolean) | null = null;
let padSendsItself: ((key: string) => boolean) | null = null;

/** The companion links tell which addresses other pad-light pads send, and which pads send their own. */
export function setKnobPadLight(
  other: ((address: string, key: string) => boolean) | null,
  sendsItself: ((key: string) => boolean) | null = null,
): void {
  padLightAddress = other;
  padSendsItself = sendsItself;
}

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
    padLightAddress: (address, key) => padLightAddress?.(address, key) ?? false,
    padSendsItself: (key) => padSendsItself?.(key) ?? false,
  });
  registerKnobHooks();
}
