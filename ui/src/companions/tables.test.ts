import { beforeEach, describe, expect, it } from 'vitest';
import { makeCue } from '../model/constructors';
import { emptyMap } from '../model/maps';
import type { Cue } from '../model/types';
import { createPadTables, type PadTables } from './tables';

describe('companion tables', () => {
  let tables: PadTables;
  beforeEach(() => {
    tables = createPadTables();
  });

  it('the BPM companion owns its pad addresses, the addresses of the cues it names and the sync ones', () => {
    const cues = emptyMap<Cue>();
    const cue = makeCue({ oscAddress: '/composition/layers/1/clips/2/Connect' });
    cues[cue.id] = cue;
    tables.setBpmPads({ pads: [{ key: 'n:1:1', address: '/A/B' }, { key: 'n:1:2', cueId: cue.id }] }, cues);
    expect([...tables.bpmOwnAddresses()].sort()).toEqual([
      '/a/b',
      '/composition/layers/1/clips/2/connect',
      '/composition/tempocontroller/resync',
      '/composition/tempocontroller/tempo',
    ]);
    expect(tables.isBpmSync('/Composition/TempoController/Tempo')).toBe(true);
    expect(tables.bpmPad('n:1:2')?.cueId).toBe(cue.id);
    tables.setBpmPads([], cues);
    expect(tables.bpmPadCount()).toBe(0);
    expect(tables.bpmOwnAddresses().size).toBe(0);
  });

  it('hands out copies, and lamps only for buttons of a known base key', () => {
    tables.setPadLightPads({ pads: [{ key: 'n:1:60', name: 'A', args: [1] }, { key: 'cc:1:7', cont: true }] });
    const copy = tables.padLightPad('n:1:60');
    copy!.name = 'changed';
    expect(tables.padLightPad('n:1:60')?.name).toBe('A');
    expect(tables.padLightPad('constructor')).toBeNull();
    expect(tables.padLightLamp('n:1:60@1')).toBe(true);
    expect(tables.padLightLamp('cc:1:7')).toBe(false);
    expect(tables.padLightLamp('toString')).toBe(false);
  });
});
