import { describe, expect, it } from 'vitest';
import { argsInUnit, bpmPadsOf, plPadOf, readBpmPads, readPadLightPads, DEFAULT_SYNC } from './pads';

const noCue = (): boolean => false;
const CONNECT = (l: number, c: number) => `/composition/layers/${l}/clips/${c}/connect`;

describe('BPM pads', () => {
  it.each([
    ['n:1:36', true],
    ['cc:16:127', true],
    ['n:1:1000', false],
    ['pb:1:0', false],
    ['n:123:1', false],
    ['__proto__', false],
    ['n:1:36 ', false],
  ])('key %s accepted: %s', (key, ok) => {
    expect(bpmPadsOf({ key, name: 'x' }, noCue).length > 0).toBe(ok);
  });

  it('reads the fields with their limits', () => {
    const [pad] = bpmPadsOf(
      {
        key: 'n:1:36',
        name: 'x'.repeat(120),
        color: 'c'.repeat(33),
        mode: 'weird',
        address: '/a/' + 'b'.repeat(400),
        args: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
        host: '  10.0.0.9  ',
        port: 7000,
        cueId: 'ghost',
      },
      noCue,
    );
    expect(pad.name).toHaveLength(80);
    expect(pad.color).toBeUndefined();
    expect(pad.mode).toBe('trigger');
    expect(pad.address).toBeUndefined();
    expect(pad.args).toHaveLength(8);
    expect(pad.host).toBe('10.0.0.9');
    expect(pad.port).toBe(7000);
    expect(pad.cueId).toBeUndefined();
    const [noPort] = bpmPadsOf({ key: 'n:1:36', host: 'h', port: 70000 }, noCue);
    expect(noPort.host).toBeUndefined();
  });

  it('keeps a Float curve of 2 or more points, clamped and sorted', () => {
    const [pad] = bpmPadsOf(
      { key: 'cc:1:7', mode: 'float', kf: [{ t: 1.5, v: 2 }, { t: 0.2, v: -1 }, { t: 'x', v: 0 }] },
      noCue,
    );
    expect(pad.kf).toEqual([
      { t: 0.2, v: 0 },
      { t: 1, v: 1 },
    ]);
    const [one] = bpmPadsOf({ key: 'cc:1:7', mode: 'float', kf: [{ t: 0, v: 0 }] }, noCue);
    expect(one.kf).toBeUndefined();
  });

  it('a multi-message pad with two clip connects gives held sub-pads "@0" and "@1"', () => {
    const pads = bpmPadsOf(
      { key: 'n:1:40', name: 'Drop', msgs: [{ address: CONNECT(2, 3) }, { address: CONNECT(4, 1) }] },
      noCue,
    );
    expect(pads.map((p) => p.key)).toEqual(['n:1:40', 'n:1:40@0', 'n:1:40@1']);
    expect(pads[0].subs).toEqual(['n:1:40@0', 'n:1:40@1']);
    expect(pads[0].address).toBeUndefined();
    expect(pads[1]).toMatchObject({
      name: 'Drop · Layer 2 · Column 3 · Clip 3',
      address: CONNECT(2, 3),
      mode: 'hold',
      upArgs: [{ type: 'int', value: 0 }],
    });
    expect(pads[2].address).toBe(CONNECT(4, 1));
  });

  it('one message: the pad takes it; a Trigger pad with a cue stays Trigger', () => {
    const [held] = bpmPadsOf({ key: 'n:1:41', msgs: [{ address: CONNECT(1, 1), args: [1] }] }, noCue);
    expect(held).toMatchObject({ address: CONNECT(1, 1), mode: 'hold', args: [{ type: 'int', value: 1 }] });
    const [cued] = bpmPadsOf({ key: 'n:1:41', cueId: 'c1', msgs: [{ address: CONNECT(1, 1) }] }, () => true);
    expect(cued.mode).toBe('trigger');
    const [plain] = bpmPadsOf({ key: 'n:1:41', msgs: [{ address: '/composition/bypassed', args: [1] }] }, noCue);
    expect(plain.mode).toBe('trigger');
  });

  it('a Float pad uses only its range messages unless a message has a mode', () => {
    const msgs = [
      { address: '/composition/master', kind: 'range' },
      { address: CONNECT(1, 1), kind: 'button' },
    ];
    const pads = bpmPadsOf({ key: 'cc:1:1', mode: 'float', kf: [{ t: 0, v: 0 }, { t: 1, v: 1 }], msgs }, noCue);
    expect(pads).toHaveLength(1);
    expect(pads[0]).toMatchObject({ address: '/composition/master', mode: 'float' });
    expect(pads[0].kf).toHaveLength(2);
    const moded = bpmPadsOf({ key: 'cc:1:1', mode: 'float', msgs: [...msgs, { address: '/x', mode: 'hold' }] }, noCue);
    expect(moded).toHaveLength(4);
  });

  it('reads sync addresses, defaults them and caps the table', () => {
    const many = Array.from({ length: 600 }, (_, i) => ({ key: `n:1:${i}` }));
    const t = readBpmPads({ pads: many, sync: ['/A/Tempo', 'nope'], midiPort: 'p'.repeat(200) }, noCue);
    expect(t.pads.size).toBe(512);
    expect(t.sync).toEqual(['/a/tempo']);
    expect(t.midiPort).toHaveLength(120);
    expect(readBpmPads([{ key: 'n:1:1' }], noCue).sync).toEqual(DEFAULT_SYNC);
    expect(readBpmPads([], noCue).sync).toEqual([]);
  });
});

describe('plPadOf', () => {
  it.each([
    ['n:1:60', true],
    ['pb:16:0', true],
    ['cc:17:1', false],
    ['cc:0:1', false],
    ['n:1:128', false],
    ['pc:1:1', false],
    ['__proto__', false],
  ])('key %s accepted: %s', (key, ok) => {
    expect(plPadOf({ key }) !== null).toBe(ok);
  });

  it('cleans the name, colour, address and arguments', () => {
    const pad = plPadOf({
      key: 'n:1:60',
      name: '\u0007 Big\nred ' + 'x'.repeat(100),
      color: 'red',
      address: '/has blank',
      args: [1.6, { type: 'int', value: 2.4 }, 'text', true, 0.5, 1, 2, 3, 4, 5],
      upArgs: ['x'],
      mode: 'hold',
    });
    expect(pad?.name.startsWith('Big red ')).toBe(true);
    expect(pad?.name).toHaveLength(80);
    expect(pad?.color).toBeUndefined();
    expect(pad?.address).toBeUndefined();
    expect(pad?.args).toEqual([
      { type: 'float', value: 1.6 },
      { type: 'int', value: 2 },
      { type: 'float', value: 0.5 },
      { type: 'int', value: 1 },
      { type: 'int', value: 2 },
      { type: 'int', value: 3 },
      { type: 'int', value: 4 },
      { type: 'int', value: 5 },
    ]);
    expect(pad?.upArgs).toBeUndefined();
    expect(pad?.mode).toBe('hold');
    expect(plPadOf({ key: 'n:1:60', color: '#A0b1C2' })?.color).toBe('#A0b1C2');
  });

  it('continuous pads are never held', () => {
    expect(plPadOf({ key: 'pb:1:0', mode: 'hold' })).toMatchObject({ cont: true, mode: 'trigger' });
    expect(plPadOf({ key: 'cc:1:7', cont: true, mode: 'hold' })).toMatchObject({ cont: true, mode: 'trigger' });
  });

  it('keeps the first pad of a key, "__proto__" names nothing special', () => {
    const t = readPadLightPads({ pads: [{ key: 'n:1:1', name: 'a' }, { key: 'n:1:1', name: 'b' }, { key: '__proto__' }] });
    expect(t.size).toBe(1);
    expect(t.get('n:1:1')?.name).toBe('a');
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe('argsInUnit', () => {
  it.each([
    ['/composition/audio/volume', [{ type: 'float', value: 0.5 }], [{ type: 'float', value: -96 }]],
    ['/composition/tempocontroller/tempo', [{ type: 'float', value: 0.25 }], [{ type: 'float', value: 140 }]],
    ['/composition/layers/1/clips/1/connect', [{ type: 'float', value: 0.5 }], [{ type: 'float', value: 0.5 }]],
    ['/composition/audio/volume', [{ type: 'int', value: 1 }], [{ type: 'int', value: 1 }]],
  ] as const)('%s %j -> %j', (address, args, want) => {
    expect(argsInUnit(args as never, address)).toEqual(want);
  });

  it('keeps at most 8 items', () => {
    const args = Array.from({ length: 12 }, (_, i) => ({ type: 'int' as const, value: i }));
    expect(argsInUnit(args, '/x')).toHaveLength(8);
  });
});
