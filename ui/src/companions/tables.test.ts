import { beforeEach, describe, expect, it } from 'vitest';
import { makeCue } from '../model/constructors';
import { emptyMap } from '../model/maps';
import type { Cue } from '../model/types';
import {
  _resetTables,
  bpmOwnAddresses,
  bpmPad,
  bpmPadCount,
  isBpmSync,
  padLightLamp,
  padLightPad,
  setBpmPads,
  setPadLightPads,
} from './tables';

describe('companion tables', () => {
  beforeEach(() => _resetTables());

  it('the BPM companion owns its pad addresses, the addresses of the cues it names and the sync ones', () => {
    const cues = emptyMap<Cue>();
    const cue = makeCue({ oscAddress: '/composition/layers/1/clips/2/Connect' });
    cues[cue.id] = cue;
    setBpmPads({ pads: [{ key: 'n:1:1', address: '/A/B' }, { key: 'n:1:2', cueId: cue.id }] }, cues);
    expect([...bpmOwnAddresses()].sort()).toEqual([
      '/a/b',
      '/composition/layers/1/clips/2/connect',
      '/composition/tempocontroller/resync',
      '/composition/tempocontroller/tempo',
    ]);
    expect(isBpmSync('/Composition/TempoController/Tempo')).toBe(true);
    expect(bpmPad('n:1:2')?.cueId).toBe(cue.id);
    setBpmPads([], cues);
    expect(bpmPadCount()).toBe(0);
    expect(bpmOwnAddresses().size).toBe(0);
  });

  it('hands out copies, and lamps only for buttons of a known base key', () => {
    setPadLightPads({ pads: [{ key: 'n:1:60', name: 'A', args: [1] }, { key: 'cc:1:7', cont: true }] });
    const copy = padLightPad('n:1:60');
    copy!.name = 'changed';
    expect(padLightPad('n:1:60')?.name).toBe('A');
    expect(padLightPad('constructor')).toBeNull();
    expect(padLightLamp('n:1:60@1')).toBe(true);
    expect(padLightLamp('cc:1:7')).toBe(false);
    expect(padLightLamp('toString')).toBe(false);
  });
});
