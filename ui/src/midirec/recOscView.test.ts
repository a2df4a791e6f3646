import { describe, expect, it } from 'vitest';
import { t } from '../i18n';
import type { RecOscInfo } from './midiRec';
import { recOscLines } from './recOscView';

const base: RecOscInfo = {
  send: [],
  rule: null,
  by: null,
  press: null,
  release: null,
  float: null,
  missing: false,
  learn: null,
  held: null,
};
const span = { startFrame: 25, durationFrames: 50 };
const clipAddress = '/composition/layers/2/clips/3/connect';
const lines = (info: Partial<RecOscInfo>, cue: { mode?: 'trigger' | 'hold' | 'float'; oscAddress?: string }, fps = 25) =>
  recOscLines({ ...base, ...info }, cue, span, fps, t).map((line) => line.text);

describe('recorded clip summary in the inspector', () => {
  it('a Piano clip decided by Resolume stopping the clip', () => {
    const info: Partial<RecOscInfo> = {
      rule: 'state',
      by: 'piano',
      press: { address: clipAddress, value: 1, type: 'int', seen: true },
      send: [
        { at: 'start', address: clipAddress, args: [{ type: 'int', value: 1 }] },
        { at: 'end', address: clipAddress, args: [{ type: 'int', value: 0 }] },
      ],
    };
    expect(lines(info, { mode: 'hold', oscAddress: clipAddress })).toEqual([
      `${t('recosc.title')} · Piano`,
      `${t('recosc.reported')} ${t('recosc.onPress')} ${clipAddress} 1`,
      t('recosc.clipStopped'),
      t('recosc.ruleStatePiano'),
      t('recosc.send'),
      `▼ 00:00:01:00 ${clipAddress} 1`,
      `▲ 00:00:03:00 ${clipAddress} 0`,
    ]);
  });

  it.each([
    ['no address on the cue', {}, {}],
    ['nothing learned', { missing: true }, { oscAddress: clipAddress }],
  ])('says so when there is no OSC: %s', (_name, info, cue) => {
    expect(lines(info, cue)).toEqual([`${t('recosc.title')} · Trigger`, t('recosc.missing')]);
  });

  it('a parameter press without echo, its release value and the rule', () => {
    const address = '/composition/layers/1/video/opacity';
    const info: Partial<RecOscInfo> = {
      rule: 'param',
      by: 'piano',
      learn: { kind: 'param', address, type: 'float' },
      press: { address, value: 0.5, type: 'float', seen: false },
      release: { address, value: 0, type: 'float' },
    };
    expect(lines(info, { mode: 'hold', oscAddress: address }).slice(1)).toEqual([
      `${t('recosc.reported')} ${t('recosc.onPress')} ${address} 0.5000 · ${t('recosc.noEcho')} · ${t('recosc.onRelease')} ${address} 0.0000`,
      t('recosc.ruleParamPiano', { v: '0.0000' }),
    ]);
  });

  it('a Float curve reported by Resolume, times at 25 fps when the fps is unknown', () => {
    const address = '/composition/master';
    const info: Partial<RecOscInfo> = {
      rule: 'float',
      float: { fromResolume: true },
      send: [{ at: 'curve', address, args: [{ type: 'float', value: 0.1 }], to: 0.4, n: 7 }],
    };
    expect(lines(info, { mode: 'float', oscAddress: address }, 0)).toEqual([
      `${t('recosc.title')} · Float`,
      `${t('recosc.reported')} ${address} 0.1000 → 0.4000 ${t('recosc.points', { n: 7 })}`,
      t('recosc.ruleFloat'),
      t('recosc.send'),
      `∿ 00:00:01:00 → 00:00:03:00 ${address} 0.1000 → 0.4000 ${t('recosc.points', { n: 7 })}`,
    ]);
  });

  it.each([
    ['time', 'trigger', t('recosc.ruleTime')],
    ['pad', 'hold', t('recosc.rulePad')],
    ['cue', 'hold', t('recosc.ruleCue', { mode: 'Piano' })],
    ['floatKnob', 'float', t('recosc.ruleFloatKnob')],
    ['state', 'trigger', t('recosc.ruleStateTrigger')],
  ] as const)('rule %s', (rule, mode, text) => {
    expect(lines({ rule }, { mode, oscAddress: clipAddress })).toContain(text);
  });
});
