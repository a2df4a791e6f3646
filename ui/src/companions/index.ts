// The companion programs' links: pad tables, their presses in MIDI REC, the state published to
// the BPM companion and the pad-light lamps.

import { startBpmLink } from './bpmLink';
import { registerCompanionHooks } from './hooks';
import { startPadLink } from './padLink';

/** Started once per page by the App. */
export function startCompanions(): void {
  registerCompanionHooks();
  startBpmLink();
  startPadLink();
}

export { startBpmLink, startPadLink, registerCompanionHooks };
export { BPM_PORT, PAD_PORT, argsInUnit, plPadOf } from './pads';
export {
  bpmPad,
  bpmPadCount,
  padLightCount,
  padLightLamp,
  padLightPad,
  setBpmPads,
  setPadLightPads,
} from './tables';
export { bpmLinkState } from './bpmLink';
export { padLightHook } from './padLink';
export { makeBpmCue, makePadFloatCue, makePadLightCue } from './press';
