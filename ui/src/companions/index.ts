// The companion programs' links: pad tables, their presses in MIDI REC, the state published to
// the BPM companion and the pad-light lamps. The page's boot sequence starts both links; each
// lends MIDI REC the companion side as it starts.

export { bpmLink } from './bpmLink';
export { registerCompanionHooks } from './hooks';
export { padLink } from './padLink';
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
export { makeBpmCue, makePadFloatCue, makePadLightCue } from './press';
