import { describe, expect, it } from 'vitest';
import { fromNormalized, isFloatAddress, oscAddressSpec, toNormalized, type OscValueSpec } from './addressSpec';
import { OSC_PRESETS, presetById } from './presets';

type Expect = {
  selected: string | null;
  tag: string | null;
  kind?: string;
  min?: number;
  max?: number;
  def?: number | string;
  unit?: string;
  norm?: boolean;
  curve?: string;
};

// One row per rule family, with the cases where rule order decides the result.
const CASES: [string, Expect][] = [
  ['/composition/layers/3/clips/7/connect', { selected: '/composition/selectedclip/connect', tag: 'Int 0 or 1', kind: 'int', min: 0, max: 1, def: 1, norm: false }],
  ['/composition/groups/2/columns/4/connect', { selected: '/composition/selectedcolumn/connect', tag: 'Int 0 or 1', kind: 'int', def: 1 }],
  ['/composition/columns/4/connect', { selected: '/composition/selectedcolumn/connect', tag: 'Int 0 or 1', kind: 'int', def: 1 }],
  ['/composition/selectedclip/connect', { selected: null, tag: 'Int 0 or 1', kind: 'int', def: 1 }],
  ['/composition/layers/2/connectspecificclip', { selected: '/composition/selectedlayer/connectspecificclip', tag: 'Int (clip index)', kind: 'int', max: 512, def: 0 }],
  ['/composition/layers/2/clear', { selected: '/composition/selectedlayer/clear', tag: 'Int 0 or 1', kind: 'int', def: 1 }],
  ['/composition/tempocontroller/pause', { selected: null, tag: 'Int 0 or 1', kind: 'int', def: 1 }],
  ['/composition/layers/1/clips/1/transport/controls/pause', { selected: '/composition/selectedclip/transport/controls/pause', tag: 'Int 0 or 1', kind: 'int', def: 1 }],
  ['/composition/layers/1/bypassed', { selected: null, tag: 'Int 0 or 1 (toggle)', kind: 'int', def: 0 }],
  ['/composition/layers/1/video/mixer/blendmode', { selected: null, tag: 'Int (blend mode index)', kind: 'int', max: 40 }],
  ['/composition/layers/1/name', { selected: null, tag: 'String', kind: 'string', def: '' }],
  [
    '/composition/layers/1/video/effects/transform/scale',
    { selected: '/composition/selectedlayer/video/effects/transform/scale', tag: 'Float 0.0 - 1.0 (range 0.0 - 1000.0)', kind: 'float', min: 0, max: 1000, def: 100, unit: ' %', norm: true },
  ],
  [
    '/composition/layers/1/clips/2/video/effects/transform/positionx',
    { selected: '/composition/selectedclip/video/effects/transform/positionx', tag: 'Float 0.0 - 1.0 (range -16384.0 - 16384.0)', min: -16384, max: 16384, unit: ' px' },
  ],
  // a crossfader transform address takes the transform rules, not the crossfader ones
  ['/composition/crossfader/video/effects/transform/rotationz', { selected: null, tag: 'Float 0.0 - 1.0 (range -180.0 - 180.0)', min: -180, max: 180, unit: '°' }],
  ['/composition/layers/1/clips/1/transport/position/behaviour/speed', { selected: '/composition/selectedclip/transport/controls/speed', tag: 'Float 0.0 - 1.0 (range 0.0 - 10.0)', curve: 'speed', unit: '×' }],
  ['/composition/groups/1/audio/volume', { selected: '/composition/selectedgroup/audio/volume', tag: 'Float 0.0 - 1.0 (range -192.0 - 0.0)', min: -192, max: 0, unit: ' dB' }],
  ['/composition/layers/1/clips/1/audio/pan', { selected: '/composition/selectedclip/audio/pan', tag: 'Float 0.0 - 1.0 (center 0.5)', def: 0.5 }],
  ['/composition/layers/4/video/opacity', { selected: '/composition/selectedlayer/video/opacity', tag: 'Float 0.0 - 1.0', def: 1 }],
  ['/composition/layers/1/transition/duration', { selected: '/composition/selectedlayer/transition/duration', tag: 'Float 0.0 - 1.0 (range 0.0 - 10.0)', max: 10, unit: ' s' }],
  ['/composition/tempocontroller/tempo', { selected: null, tag: 'Float (BPM — sent as 0–1 of 20–500)', min: 20, max: 500, def: 120, unit: ' bpm' }],
  ['/composition/layers/1/clips/1/video/effects/blur/amount', { selected: null, tag: 'Float 0.0 - 1.0', def: 0.5, norm: true }],
  ['/composition/layers/1/clips/1/video/effects/colorize/hue', { selected: null, tag: 'Float 0.0 - 1.0 (range -180.0 - 180.0)', min: -180, unit: '°' }],
  ['/COMPOSITION/Layers/3/Clips/7/Connect', { selected: '/composition/selectedclip/connect', tag: 'Int 0 or 1' }],
  ['', { selected: null, tag: null }],
  ['/somewhere/else', { selected: null, tag: null }],
];

describe('oscAddressSpec', () => {
  it.each(CASES)('%s', (address, want) => {
    const spec = oscAddressSpec(address);
    expect(spec.selected).toBe(want.selected);
    expect(spec.tag).toBe(want.tag);
    if (want.tag === null) {
      expect(spec.value).toBeNull();
      return;
    }
    const value = spec.value!;
    for (const key of ['kind', 'min', 'max', 'def', 'unit', 'norm', 'curve'] as const) {
      if (want[key] !== undefined) expect(value[key], key).toBe(want[key]);
    }
  });

  it('reads every catalogue template with 1 for each "*" without failing', () => {
    for (const preset of OSC_PRESETS) {
      expect(() => oscAddressSpec(preset.template.replace(/\*/g, '1'))).not.toThrow();
    }
    expect(OSC_PRESETS).toHaveLength(60);
    expect(presetById('nope').id).toBe('columns');
    expect(presetById('tempo').template).toBe('/composition/tempocontroller/tempo');
  });

  it('tells float addresses apart and never fails on odd input', () => {
    expect(isFloatAddress('/composition/layers/1/video/opacity')).toBe(true);
    expect(isFloatAddress('/composition/layers/1/clips/1/connect')).toBe(false);
    expect(isFloatAddress(undefined)).toBe(false);
    expect(oscAddressSpec(42)).toEqual({ selected: null, tag: null, value: null });
  });
});

describe('normalisation', () => {
  const spec = (address: string): OscValueSpec => oscAddressSpec(address).value!;
  const DB = '/composition/audio/volume';
  const SPEED = '/composition/speed';
  const TEMPO = '/composition/tempocontroller/tempo';

  it.each([
    [DB, -96, 0.5],
    [DB, 12, 1],
    [DB, -500, 0],
    [SPEED, 1, 0.25],
    [SPEED, 10, 1],
    [SPEED, 0, 0],
    [TEMPO, 120, 0.208333],
    ['/composition/layers/1/clips/1/connect', 1, 1],
  ])('toNormalized(%s, %d) = %d', (address, value, sent) => {
    expect(toNormalized(spec(address), value)).toBe(sent);
  });

  it('sends a value unchanged without a spec', () => {
    expect(toNormalized(null, 3.7)).toBe(3.7);
  });

  it.each([
    [SPEED, 0.25, 1],
    [SPEED, 1, 10],
    [DB, 0.5, -96],
    [DB, 2, 0],
    [TEMPO, 'x', 20],
  ])('fromNormalized(%s, %s) = %d', (address, n, value) => {
    expect(fromNormalized(spec(address), n)).toBeCloseTo(value, 9);
  });

  it('round-trips a value through both conversions', () => {
    for (const [address, value] of [
      [DB, -30],
      [SPEED, 2.5],
      ['/composition/layers/1/video/effects/transform/scale', 250],
    ] as const) {
      expect(fromNormalized(spec(address), toNormalized(spec(address), value))).toBeCloseTo(value, 2);
    }
  });
});
