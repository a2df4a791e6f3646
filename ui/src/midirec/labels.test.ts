import { describe, expect, it } from 'vitest';
import type { OscOut } from '../model/types';
import { midiKeyLabel, outFor, padColor, paramLabel, REC_COLORS, recColor, slotOf } from './labels';

describe('midiKeyLabel', () => {
  it.each([
    ['n:1:60', 'MIDI C4 (60) · ch1'],
    ['n:16:0', 'MIDI C-1 (0) · ch16'],
    ['n:2:61', 'MIDI C#4 (61) · ch2'],
    ['n:1:127', 'MIDI G9 (127) · ch1'],
    ['n:10:71', 'MIDI B4 (71) · ch10'],
    ['cc:3:7', 'MIDI CC7 · ch3'],
    ['pc:1:12', 'MIDI PC12 · ch1'],
    ['pb:5:0', 'MIDI Pitch Bend · ch5'],
    ['n:1:60@0', 'MIDI C4 (60) · ch1 · 1'],
    ['cc:2:20@3', 'MIDI CC20 · ch2 · 4'],
    ['n:1:36@bpm.1', 'MIDI C2 (36) · ch1 · bpm · 2'],
    ['n:1:36@Launch.Pad.0', 'MIDI C2 (36) · ch1 · Launch.Pad · 1'],
    ['garbage', 'garbage'],
  ])('%s reads %s', (key, label) => {
    expect(midiKeyLabel(key)).toBe(label);
  });
});

describe('paramLabel', () => {
  it.each([
    ['/composition/master', 'Master'],
    ['/composition/layers/2/video/opacity', 'Layer 2 · Opacity'],
    ['/composition/layers/1/clips/4/transport/position/behaviour/speedFactor', 'Layer 1 · Column 4 · Clip 4 · Speed Factor'],
    ['/composition/tempocontroller/tempo', 'tempocontroller · Tempo'],
    ['/composition/crossfader/phase', 'crossfader · Phase'],
    ['/volume', 'Volume'],
  ])('%s reads %s', (address, label) => {
    expect(paramLabel(address)).toBe(label);
  });
});

describe('slotOf', () => {
  it.each([
    ['/composition/layers/2/clips/3/connect', 'layer:/2'],
    ['/composition/layers/2/clips/5/connect', 'layer:/2'],
    ['/composition/layers/2/clear', 'layer:/2'],
    ['/composition/groups/1/layers/2/clips/3/connect', 'layer:1/2'],
    ['/composition/columns/4/connect', 'column:'],
    ['/composition/groups/2/columns/4/connect', 'column:2'],
    ['/Composition/Layers/3/Clips/1/Connect', 'layer:/3'],
    ['/composition/layers/2/video/opacity', '/composition/layers/2/video/opacity'],
    ['/composition/layers/2/clips/3/connected', '/composition/layers/2/clips/3/connected'],
    ['/Composition/Master', '/composition/master'],
  ])('%s occupies %s', (address, slot) => {
    expect(slotOf(address)).toBe(slot);
  });
});

describe('outFor', () => {
  const out = (id: string, host: string): OscOut => ({ id, name: id, host, port: 7000, connected: true });
  const two = { resolumeInstances: [out('a', '127.0.0.1'), out('b', '192.168.1.20')] };
  it.each([
    ['the host of ip:port', two, '192.168.1.20:7001', 'b'],
    ['localhost and 127.0.0.1 as one host', { resolumeInstances: [out('a', 'localhost'), out('b', '10.0.0.2')] }, '127.0.0.1:7001', 'a'],
    ['a bracketed IPv6 loopback', two, '[::1]:7001', 'a'],
    ['no OSC Out with that host', two, '10.9.9.9:7001', undefined],
    ['a show with a single OSC Out', { resolumeInstances: [out('a', '127.0.0.1')] }, '127.0.0.1:7001', undefined],
    ['OSC Outs without host do not count', { resolumeInstances: [out('a', '127.0.0.1'), out('b', ' ')] }, '127.0.0.1:1', undefined],
  ])('%s', (_name, state, from, id) => {
    expect(outFor(state, from)).toBe(id);
  });
});

describe('recColor', () => {
  it.each([
    ['the first colour for a show without keyed cues', [], REC_COLORS[0]],
    ['skips colours keyed cues use, in any case', [{ midiKey: 'n:1:1', color: '#3DFFA0' }], REC_COLORS[1]],
    ['ignores the colours of cues without key', [{ color: '#3dffa0' }], REC_COLORS[0]],
    [
      'a free colour in the middle',
      [
        { midiKey: 'n:1:1', color: REC_COLORS[0] },
        { midiKey: 'n:1:2', color: REC_COLORS[2] },
      ],
      REC_COLORS[1],
    ],
    [
      'all used: counts the keyed cues',
      [...REC_COLORS, REC_COLORS[0]].map((color, i) => ({ midiKey: `n:1:${i}`, color })),
      REC_COLORS[1],
    ],
  ])('%s', (_name, cues, color) => {
    expect(recColor(cues)).toBe(color);
  });
});

describe('padColor', () => {
  it.each([
    ['n:1:0', 'var(--neon-green)'],
    ['n:1:7', 'var(--neon-blue)'],
    ['n:1:8', 'var(--neon-green)'],
    ['cc:1:0', 'var(--neon-pink)'],
    ['pc:1:0', 'var(--neon-purple)'],
    ['pc:1:4', 'var(--orange)'],
    ['n:1:9@2', 'var(--orange)'],
    ['pb:1:0', 'var(--neon-green)'],
  ])('%s is %s', (key, color) => {
    expect(padColor(key)).toBe(color);
  });
});
