// The companion side of a MIDI REC session: the pad tables, the companion presses and what they
// lend MIDI REC (presses, own addresses, tempo sync, knob samples, clean-up).

import { midiRec, type MidiRecSession } from '../midirec/midiRec';
import { BPM_PORT } from './pads';
import { createCompanionPress } from './press';
import { createPadTables } from './tables';

/** The companion programs' part of one MIDI REC session; both links share it. */
export function createCompanions(session: MidiRecSession) {
  const tables = createPadTables();
  const press = createCompanionPress(session, tables);
  let hooked = false;

  /** Lends MIDI REC the companion side (once; both link starts call it). */
  function registerCompanionHooks(): void {
    if (hooked) return;
    hooked = true;
    const { recHooks } = session;
    recHooks.companion = press.routeCompanion;
    recHooks.noDupPort = (port) => port === BPM_PORT;
    recHooks.companionCues = tables.bpmPadCueIds;
    recHooks.resets.add(press.resetCompanionPresses);
    recHooks.companionLearn = {
      ownAddresses: () => {
        const own = new Set(tables.bpmOwnAddresses());
        for (const a of press.pressedPadAddresses()) own.add(a);
        return own;
      },
      isTempoSync: tables.isBpmSync,
    };
    recHooks.padLightAddressOfOther = tables.padLightAddressOfOther;
    recHooks.padSendsItself = (key) => !!tables.padLightRef(key)?.address;
    recHooks.bpmPadOf = (key) => {
      const pad = tables.bpmPadRef(key);
      return pad ? { name: pad.name, address: pad.address, cueId: pad.cueId, messages: pad.subs } : null;
    };
  }

  return { ...tables, ...press, registerCompanionHooks };
}

export type Companions = ReturnType<typeof createCompanions>;

/** The companion side of the page's MIDI REC session. */
export const companions: Companions = createCompanions(midiRec);
