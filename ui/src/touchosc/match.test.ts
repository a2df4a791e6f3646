import { describe, expect, it } from 'vitest';
import { parseResolumeMap } from '../midirec/resolumeMap';
import { parseLayout } from './layout';
import { doc, midi, node, osc, prop } from './layoutFixture';
import { devNormName, matchLayout, targetsOf } from './match';
import { testXmlParse } from './testXml';

const parse = (xml: string) => parseLayout(xml, testXmlParse);

interface E {
  device: string;
  kind?: string;
  ch: number;
  num: number;
  path?: string;
  node?: string;
  option?: number;
}

const mapOf = (entries: E[]) =>
  parseResolumeMap({
    entries: entries.map((e) => ({
      kind: 'note',
      path: '/composition/layers/1/clips/1/connect',
      node: 'ParamEvent',
      behaviour: 0,
      ...e,
    })),
  });

const buttons = (...messages: string[][]) =>
  parse(doc(node('GROUP', { children: messages.map((m, i) => node('BUTTON', { props: [prop('s', 'name', `b${i}`)], messages: m })) })));

describe('matchLayout', () => {
  it('matches channel-0 messages to the map entries on channel 1', () => {
    const layout = buttons([midi('NOTE_ON', 0, 36)], [midi('NOTE_ON', 0, 37)]);
    const map = mapOf([
      { device: 'Tablet Bridge', ch: 1, num: 36 },
      { device: 'Tablet Bridge', ch: 1, num: 37 },
      { device: 'Other', ch: 0 + 2, num: 36 },
    ]);
    expect(matchLayout(layout, map)).toEqual({ base: 0, device: 'Tablet Bridge', hits: 2 });
  });

  it('keeps channels as they are when the layout counts from 1', () => {
    const layout = buttons([midi('NOTE_ON', 3, 36)], [midi('NOTE_ON', 3, 37)]);
    const map = mapOf([
      { device: 'Pad', ch: 3, num: 36 },
      { device: 'Pad', ch: 3, num: 37 },
      { device: 'Pad', ch: 4, num: 36 },
    ]);
    expect(matchLayout(layout, map)).toEqual({ base: 1, device: 'Pad', hits: 2 });
  });

  it('gives a device whose name contains "touchosc" half a hit more', () => {
    const layout = buttons([midi('NOTE_ON', 0, 36)]);
    const map = mapOf([
      { device: 'Launch Pad', ch: 1, num: 36 },
      { device: 'Touch OSC Bridge', ch: 1, num: 36 },
    ]);
    expect(matchLayout(layout, map)).toEqual({ base: 0, device: 'Touch OSC Bridge', hits: 1 });
    const more = mapOf([
      { device: 'Launch Pad', ch: 1, num: 36 },
      { device: 'Launch Pad', ch: 1, num: 36, path: '/composition/layers/2/clips/1/connect' },
      { device: 'TouchOSC Bridge', ch: 1, num: 36 },
    ]);
    expect(matchLayout(layout, more).device).toBe('Launch Pad');
  });

  it.each([
    ['no MIDI messages', [] as string[], true, { base: 0, device: '', hits: 0 }],
    ['no map, a channel-0 message', [midi('NOTE_ON', 0, 1), midi('NOTE_ON', 16, 1)], false, { base: 0, device: '', hits: 0 }],
    ['no map, no channel 16', [midi('NOTE_ON', 5, 1)], false, { base: 0, device: '', hits: 0 }],
    ['no map, channel 16 and no channel 0', [midi('NOTE_ON', 16, 1)], false, { base: 1, device: '', hits: 0 }],
    ['a map without any of its keys', [midi('NOTE_ON', 16, 99)], true, { base: 1, device: '', hits: 0 }],
  ])('falls back to the channel rule with %s', (_, messages, withMap, expected) => {
    const map = withMap ? mapOf([{ device: 'Pad', ch: 1, num: 1 }]) : null;
    expect(matchLayout(buttons(messages), map)).toEqual(expected);
  });

  it('normalises device names to lower case without blanks', () => {
    expect(devNormName(' Touch OSC  Bridge 1 ')).toBe('touchoscbridge1');
    expect(devNormName(null)).toBe('');
  });
});

describe('targetsOf', () => {
  it('lists a clip connect by MIDI and an opacity address with a constant 0.5 by OSC, the second as "set" 0.5', () => {
    const layout = buttons([
      midi('NOTE_ON', 0, 36),
      osc([{ type: 'CONSTANT', value: '/composition/layers/1/video/opacity' }], [{ type: 'CONSTANT', value: '0.5', conv: 'FLOAT' }]),
    ]);
    const map = mapOf([{ device: 'TouchOSC Bridge', ch: 1, num: 36, path: '/composition/layers/1/clips/3/connect' }]);
    const control = layout.nodes[1];
    expect(targetsOf(control, map, matchLayout(layout, map))).toEqual([
      { kind: 'clip', address: '/composition/layers/1/clips/3/connect', dev: '', label: expect.any(String), via: 'midi' },
      { kind: 'set', address: '/composition/layers/1/video/opacity', dev: '', value: 0.5, label: expect.any(String), via: 'osc' },
    ]);
  });

  it('takes entries of the matched device only, each address once', () => {
    const layout = buttons([midi('NOTE_ON', 0, 36), midi('CONTROLCHANGE', 0, 36)]);
    const map = mapOf([
      { device: 'TouchOSC Bridge', ch: 1, num: 36, path: '/composition/layers/1/clips/3/connect' },
      { device: 'TouchOSC Bridge', ch: 1, num: 36, kind: 'cc', path: '/composition/layers/1/clips/3/connect', node: 'ParamEvent' },
      { device: 'TouchOSC Bridge', ch: 1, num: 36, path: '/composition/layers/2/video/effects/blur/effect/mode', node: 'ParamChoice', option: 2 },
      { device: 'Launch Pad', ch: 1, num: 36, path: '/composition/layers/9/clips/9/connect' },
    ]);
    const targets = targetsOf(layout.nodes[1], map, { base: 0, device: 'touchosc bridge', hits: 3 });
    expect(targets.map((t) => [t.kind, t.address])).toEqual([
      ['clip', '/composition/layers/1/clips/3/connect'],
      ['set', '/composition/layers/2/video/effects/blur/effect/mode'],
    ]);
  });

  it('lists OSC paths into the composition only when exact, as "osc" without a numeric constant', () => {
    const layout = buttons([
      osc([{ type: 'CONSTANT', value: '/Composition/layers/1/clear' }]),
      osc([{ type: 'CONSTANT', value: '/composition/layers/' }, { type: 'INDEX', value: '' }, { type: 'CONSTANT', value: '/clear' }]),
      osc([{ type: 'CONSTANT', value: '/other/thing' }], [{ type: 'CONSTANT', value: '1' }]),
      osc([{ type: 'CONSTANT', value: '/composition/master' }], [{ type: 'VALUE', value: 'x' }, { type: 'CONSTANT', value: 'abc' }]),
    ]);
    const targets = targetsOf(layout.nodes[1], null, { base: 0, device: '', hits: 0 });
    expect(targets.map((t) => [t.kind, t.address, t.via])).toEqual([
      ['osc', '/Composition/layers/1/clear', 'osc'],
      ['osc', '/composition/master', 'osc'],
    ]);
  });
});
