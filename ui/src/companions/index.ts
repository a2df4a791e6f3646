// The companion programs' links: pad tables, their presses in MIDI REC, the state published to
// the BPM companion and the pad-light lamps. The page's boot sequence starts both links; each
// lends the page's MIDI REC session the companion side as it starts.

export { bpmLink } from './bpmLink';
export { companions, createCompanions, type Companions } from './hooks';
export { padLink } from './padLink';
export { BPM_PORT, PAD_PORT, argsInUnit, plPadOf } from './pads';
export { bpmLinkState } from './bpmLink';
