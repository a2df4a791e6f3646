import { beforeEach, describe, expect, it } from 'vitest';
import { pageClock } from './clock';
import { createRecCore } from './core-state';
import {
  createResolumeMap,
  mapSpec,
  mapTargets,
  parseResolumeMap,
  portsMatch,
  subKey,
  type MapEntry,
  type RecResolumeMap,
} from './resolumeMap';
import { fakeRecBridge } from './testRig';

const CONNECT = '/composition/layers/2/clips/3/connect';
const BYPASS = '/composition/layers/1/bypassed';

function entry(patch: Partial<MapEntry>): MapEntry {
  return {
    device: 'APC mini',
    kind: 'note',
    ch: 1,
    num: 60,
    path: CONNECT,
    node: 'ParamEvent',
    behaviour: 0,
    inputDeviceName: '',
    option: -1,
    choices: null,
    ...patch,
  };
}

describe('mapSpec', () => {
  const BLEND = '/composition/layers/1/blendmode';
  const MASTER = '/composition/master';
  const RESYNC = '/composition/tempocontroller/resync';
  const COLUMN = '/composition/columns/4/connect';
  const CONNECT_UP = '/composition/layers/2/clips/3/Connect';
  const to = (kind: string, address: string, extra = {}) => ({ kind, address, dev: '', ...extra });

  it.each<[string, Partial<MapEntry>, unknown]>([
    ['a clip connect', {}, to('clip', CONNECT)],
    ['a clip connect in any case', { path: CONNECT_UP }, to('clip', CONNECT_UP)],
    ['another event', { path: COLUMN }, to('event', COLUMN)],
    ['outside the composition', { path: '/application/ui/x' }, null],
    ['an event on a plain CC', { kind: 'cc' }, null],
    ['an event on a momentary CC', { kind: 'cc', behaviour: 1024 }, to('clip', CONNECT)],
    ['an event on a pitch bend with bit 4', { kind: 'pb', path: RESYNC, behaviour: 4 }, to('event', RESYNC)],
    ['a momentary bool', { node: 'ParamState[Bool]', path: BYPASS, behaviour: 1024 }, to('hold', BYPASS, { down: 1, up: 0 })],
    ['an inverted momentary bool', { node: 'Param[bool]', path: BYPASS, behaviour: 3072 }, to('hold', BYPASS, { down: 0, up: 1 })],
    ['a toggled bool', { node: 'Param[bool]', path: BYPASS, behaviour: 2048 }, to('toggle', BYPASS)],
    ['a choice with an option', { node: 'ParamChoice<int>', path: BLEND, option: 3 }, to('set', BLEND, { value: 3 })],
    ['a choice without option', { node: 'paramchoice', path: BLEND }, to('cycle', BLEND)],
    ['a range on a CC', { kind: 'cc', node: 'ParamRange<double>', path: MASTER }, to('range', MASTER)],
    ['a ranged param on pitch bend', { kind: 'pb', node: 'RangedParam', path: MASTER }, to('range', MASTER)],
    ['a range on a note', { node: 'ParamRange<double>', path: MASTER }, null],
    ['an unknown node', { node: 'ParamText', path: '/composition/name' }, null],
  ])('%s', (_name, patch, target) => {
    expect(mapSpec(entry(patch))).toEqual(target);
  });
});

describe('portsMatch', () => {
  it.each<[unknown, unknown, boolean]>([
    ['APC mini', 'APC mini', true],
    ['2- APC mini', 'apc MINI', true],
    [' 12 - Launchpad X', 'Launchpad X MIDI 1', true],
    ['Launchpad X', 'LPX', false],
    ['', 'APC mini', false],
    ['---', '***', false],
    [null, 'APC mini', false],
  ])('%s / %s', (a, b, same) => {
    expect(portsMatch(a, b)).toBe(same);
    expect(portsMatch(b, a)).toBe(same);
  });
});

describe('parseResolumeMap', () => {
  it('gives no map for a reply without entries, null or an error', () => {
    expect(parseResolumeMap(null)).toBeNull();
    expect(parseResolumeMap({ app: 'Resolume Arena', entries: [], error: 'no MIDI preset is active in Resolume' })).toBeNull();
    expect(parseResolumeMap({ entries: [{ kind: 'sysex', ch: 1 }] })).toBeNull();
  });

  it('keys entries by kind, channel and number, pitch bend without number', () => {
    const map = parseResolumeMap({
      preset: 'Show',
      entries: [entry({}), entry({ path: BYPASS }), { ...entry({ kind: 'pb' }), num: 7 }],
      inputs: ['APC mini', 3],
    })!;
    expect(map).toMatchObject({ preset: 'Show', app: 'Resolume', n: 3, modified: 0, inputs: ['APC mini'] });
    expect(map.byKey.get('note:1:60')).toHaveLength(2);
    expect(map.byKey.get('pb:1:0')).toHaveLength(1);
  });

  it('keeps a device named "__proto__" as an ordinary device', () => {
    const map = parseResolumeMap({ entries: [entry({ device: '__proto__' })] })!;
    expect(mapTargets({ kind: 'on', ch: 1, num: 60, port: '__proto__' }, map)?.targets).toHaveLength(1);
  });
});

describe('mapTargets', () => {
  const map = parseResolumeMap({
    entries: [
      entry({}),
      entry({ path: CONNECT.toUpperCase() }),
      entry({ path: BYPASS, node: 'Param[bool]', behaviour: 1024 | 2048 }),
      entry({ num: 61, node: 'ParamText' }),
      entry({ num: 62, device: 'Other pad' }),
      entry({ num: 63, device: 'Pad A@1.0' }),
      entry({ num: 63, device: 'Pad B', path: BYPASS, node: 'Param[bool]' }),
    ],
  });

  it.each<[string, Parameters<typeof mapTargets>[0], unknown]>([
    [
      'a note off reads the note entries, one target per address',
      { kind: 'off', ch: 1, num: 60, port: '1- APC mini' },
      {
        ignore: false,
        targets: [
          { kind: 'clip', address: CONNECT, dev: '' },
          { kind: 'hold', address: BYPASS, dev: '', down: 0, up: 1 },
        ],
      },
    ],
    ['a key the map does not have', { kind: 'on', ch: 2, num: 60, port: 'APC mini' }, null],
    ['a key mapped for another device only', { kind: 'on', ch: 1, num: 62, port: 'APC mini' }, null],
    ['a matching key without a target is ignored', { kind: 'on', ch: 1, num: 61, port: 'APC mini' }, { ignore: true, targets: [] }],
    [
      'keys of several devices name the device',
      { kind: 'on', ch: 1, num: 63, port: 'Pad A@1.0' },
      { ignore: false, targets: [{ kind: 'clip', address: CONNECT, dev: 'Pad A 1 0' }] },
    ],
  ])('%s', (_name, event, expected) => {
    expect(mapTargets(event, map)).toEqual(expected);
  });

  it('gives nothing without a map', () => {
    expect(mapTargets({ kind: 'on', ch: 1, num: 60, port: 'APC mini' }, null)).toBeNull();
  });
});

describe('subKey', () => {
  it.each([
    ['n:1:60', '', 0, 1, 'n:1:60'],
    ['n:1:60', '', 1, 2, 'n:1:60@1'],
    ['n:1:60', 'Pad A', 0, 1, 'n:1:60@Pad A.0'],
  ])('%s dev "%s" target %d of %d', (key, dev, i, n, expected) => {
    expect(subKey(key, dev, i, n)).toBe(expected);
  });
});

describe('MIDI-map press windows', () => {
  let map: RecResolumeMap;
  beforeEach(() => {
    map = createResolumeMap(createRecCore({ bridge: fakeRecBridge().bridge, clock: pageClock }));
  });

  it('last 450 ms and are forgotten 2 s after their end', () => {
    map.openMapWindow(1000);
    expect(map.mapWindows(1000)).toEqual([{ at: 1000, until: 1450 }]);
    expect(map.mapWindows(3450)).toHaveLength(1);
    expect(map.mapWindows(3451)).toHaveLength(0);
  });
});
