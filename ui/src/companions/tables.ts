// The two companion pad tables of a session, replaced as a whole when a program posts its pads, and
// the addresses that belong to the companion programs (never learned from Resolume's reports).

import { entryOf } from '../model/maps';
import type { CueMap } from '../model/types';
import { useStore } from '../store';
import {
  baseKeyOf,
  BPM_PORT,
  PAD_PORT,
  plPadOf,
  readBpmPads,
  readPadLightPads,
  type BpmPad,
  type BpmTable,
  type PadLightPad,
} from './pads';

function copyPad<T extends object>(pad: T | undefined): T | null {
  return pad ? (JSON.parse(JSON.stringify(pad)) as T) : null;
}

/** The two companion pad tables of one session. */
export function createPadTables() {
  let bpm: BpmTable = { pads: new Map(), sync: [], midiPort: '' };
  let padLight = new Map<string, PadLightPad>();
  /** Lower-case addresses of the BPM pads and the cues they name, rebuilt with the table. */
  let bpmAddresses = new Set<string>();

  /** Replaces the BPM pad table; `cues` are the show's cues (pads may name one by id). */
  function setBpmPads(payload: unknown, cues: CueMap = useStore.getState().cues): void {
    bpm = readBpmPads(payload, (id) => {
      const cue = entryOf(cues, id);
      return !!cue;
    });
    const addresses = new Set<string>();
    for (const pad of bpm.pads.values()) {
      if (pad.address) addresses.add(pad.address.toLowerCase());
      const cue = pad.cueId ? entryOf(cues, pad.cueId) : undefined;
      if (cue?.oscAddress) addresses.add(cue.oscAddress.toLowerCase());
    }
    bpmAddresses = addresses;
  }

  function bpmPadCount(): number {
    return bpm.pads.size;
  }

  /** The cues the BPM pads name: they stay in the show while a pad can play them. */
  function bpmPadCueIds(): string[] {
    const ids: string[] = [];
    for (const pad of bpm.pads.values()) if (pad.cueId) ids.push(pad.cueId);
    return ids;
  }

  /** The table's own record (read-only use). */
  function bpmPadRef(key: string): BpmPad | undefined {
    return bpm.pads.get(key);
  }

  function bpmPad(key: string): BpmPad | null {
    return copyPad(bpm.pads.get(key));
  }

  function bpmMidiPort(): string {
    return bpm.midiPort;
  }

  /** Addresses of the BPM companion (its pads, their cues and the tempo-sync addresses). */
  function bpmOwnAddresses(): ReadonlySet<string> {
    if (bpm.sync.length === 0) return bpmAddresses;
    const all = new Set(bpmAddresses);
    for (const a of bpm.sync) all.add(a);
    return all;
  }

  function isBpmSync(address: string): boolean {
    return bpm.sync.includes(address.toLowerCase());
  }

  function setPadLightPads(payload: unknown): void {
    padLight = readPadLightPads(payload);
  }

  /** A press carried a fresher record of one pad. */
  function updatePadLightPad(pad: PadLightPad): void {
    padLight.set(pad.key, pad);
  }

  function padLightCount(): number {
    return padLight.size;
  }

  function padLightRef(key: string): PadLightPad | undefined {
    return padLight.get(key);
  }

  function padLightPad(key: string): PadLightPad | null {
    return copyPad(padLight.get(key));
  }

  /** The base key's pad exists and is a button (knobs and faders have no lamp). */
  function padLightLamp(key: string): boolean {
    const pad = padLight.get(baseKeyOf(key));
    return !!pad && !pad.cont;
  }

  /** Whether another pad-light pad than `key`'s sends this address. */
  function padLightAddressOfOther(address: string, key: string): boolean {
    const a = address.toLowerCase();
    for (const pad of padLight.values()) {
      if (pad.key !== key && pad.address && pad.address.toLowerCase() === a) return true;
    }
    return false;
  }

  /** The pad-table names the page's debug handle carries beside MIDI REC's. */
  const padTableNames = {
    BPM_PORT,
    PAD_PORT,
    setBpmPads,
    bpmPadCount,
    setPadLightPads,
    plPadOf,
    padLightCount,
    padLightPad,
    padLightLamp,
  } as const;

  return {
    setBpmPads,
    bpmPadCount,
    bpmPadCueIds,
    bpmPadRef,
    bpmPad,
    bpmMidiPort,
    bpmOwnAddresses,
    isBpmSync,
    setPadLightPads,
    updatePadLightPad,
    padLightCount,
    padLightRef,
    padLightPad,
    padLightLamp,
    padLightAddressOfOther,
    padTableNames,
  };
}

export type PadTables = ReturnType<typeof createPadTables>;
