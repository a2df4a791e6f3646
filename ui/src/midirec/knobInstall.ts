// Wires the knob recorder to the rest of MIDI REC: the clip recorder, firing, lane moves, the
// adoption of show cues and the reporting side's parameter memory. Kept apart from knobRun so
// that the reporting side can import the knob recorder without a cycle.

import { fireRecCue, moveOffSharedLane } from './core-press';
import type { RecRecord } from './core-record';
import type { RecCore } from './core-state';
import type { RecKnobRun } from './knobRun';
import type { RecLearn } from './learn';
import type { RecLearnStore } from './learn-store';

/** Called once by the session's start. */
export function registerKnobs(
  core: RecCore,
  parts: { record: RecRecord; knobs: RecKnobRun; learn: RecLearn; learnStore: RecLearnStore },
): void {
  const { recHooks } = core;
  const { reportState } = parts.learn;
  parts.knobs.setKnobHost({
    recordClip: parts.record.recordClip,
    recPrefire: parts.record.recPrefire,
    fireRecCue,
    adoptShowCue: parts.learnStore.adoptShowCue,
    moveOffSharedLane,
    recentParams: () => reportState().params,
    lastParamValues: () => reportState().paramLast,
    padLightAddress: (address, key) => recHooks.padLightAddressOfOther?.(address, key) ?? false,
    padSendsItself: (key) => recHooks.padSendsItself?.(key) ?? false,
  });
  parts.knobs.registerKnobHooks();
}
