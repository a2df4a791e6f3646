import { describe, expect, it } from 'vitest';
import type { ResolumePrefs } from './oscNet';
import { freePortFor, inputPortChecks, outputPortChecks, receivePortChecks, type PortCheckItem } from './portChecks';

const prefs = (patch: Partial<ResolumePrefs> = {}): ResolumePrefs => ({
  found: true,
  product: 'Avenue',
  inputOn: true,
  inputPort: 7001,
  outOn: true,
  outHost: '127.0.0.1',
  outPort: 7000,
  ...patch,
});

const codes = (items: PortCheckItem[]) => items.map((item) => item.code);

function outputChecks(port: number, res: ResolumePrefs | null, alsoIn = 0, inPort = 7000, boundIn = inPort) {
  return outputPortChecks({ out: { port }, local: true, inPort, boundIn, res, localIps: ['192.168.1.10'], alsoIn });
}

describe('freePortFor', () => {
  it.each([
    [prefs({ outPort: 7009 }), [7001], 7009],
    [prefs({ outPort: 7001 }), [7001], 7000],
    [prefs({ outPort: 7000 }), [7000, 7001], 7002],
    [null, [7000, 7002], 7004],
    [null, [7000, 7002, 7004], null],
  ])('Resolume output %j with %j taken gives %s', (res, used, port) => {
    expect(freePortFor(res, used)).toBe(port);
  });
});

describe('outputPortChecks', () => {
  it('an output to our own OSC In, with Resolume on 7001, offers sending to 7001', () => {
    const items = outputChecks(7000, prefs({ outPort: 7000 }));
    expect(items[0]).toEqual({ code: 'self', level: 'err', port: 7000, fix: { kind: 'out', port: 7001 } });
    expect(codes(items)).toEqual(['self']);
  });

  it.each([
    ['its output port when free', prefs({ inputPort: 7000, outPort: 7008 }), 7008],
    ['7002 when its output port is taken', prefs({ inputPort: 7000, outPort: 7000 }), 7002],
    ['7002 when its output port is where we send', prefs({ inputPort: 7000, outPort: 7001, outOn: false }), 7002],
  ])('Resolume listening on our OSC In offers listening on %s', (_, res, port) => {
    const items = outputChecks(7001, res);
    expect(items[0]).toMatchObject({ code: 'inIsRes', level: 'err', port: 7000, product: 'Avenue', fix: { kind: 'in', port } });
  });

  it('Resolume answering to 7002 while we listen on 7000 is wrong until the extra listener runs there', () => {
    const before = outputChecks(7001, prefs({ outPort: 7002 }));
    expect(before).toEqual([{ code: 'backWrong', level: 'warn', back: 7002, inPort: 7000, fix: { kind: 'in', port: 7002 } }]);
    const after = outputChecks(7001, prefs({ outPort: 7002 }), 7002);
    expect(codes(after)).toEqual(['ok', 'backAlso']);
    expect(after[1]).toEqual({ code: 'backAlso', level: 'ok', back: 7002, inPort: 7000 });
  });

  it.each([
    ['all matching', prefs(), ['ok']],
    ['Resolume input off', prefs({ inputOn: false }), ['resInOff']],
    ['sending to another port', prefs(), ['outNotRes'], 7005],
    ['answers to another computer', prefs({ outHost: '10.0.0.8' }), ['backAway']],
    ['output off', prefs({ outOn: false }), ['resOutOff']],
    ['no preferences', null, []],
  ])('%s gives %j', (_, res, expected, port = 7001) => {
    expect(codes(outputChecks(port, res))).toEqual(expected);
  });

  it('checks nothing for an output on another computer or with an invalid port', () => {
    expect(
      outputPortChecks({ out: { port: 7000 }, local: false, inPort: 7000, boundIn: 7000, res: prefs(), localIps: [], alsoIn: 0 }),
    ).toEqual([]);
    expect(outputChecks(0, prefs())).toEqual([]);
  });

  // The show asked for 7000, but another program held it and the bind failed: the output to
  // 7000 reached that program, yet the panel said it came back to this one.
  it.each([
    ['the bind failed and nothing is bound', 7000, 0, []],
    ['the bind failed and the old listener still holds 7010', 7000, 7010, []],
    ['the listener holds the port the output sends to', 7000, 7000, ['self']],
    ['the old listener holds it while the show asks for another', 7010, 7000, ['self']],
  ])('the OWN OSC In warning follows the port bound: %s', (_, inPort, boundIn, expected) => {
    expect(codes(outputChecks(7000, null, 0, inPort, boundIn))).toEqual(expected);
  });
});

describe('inputPortChecks', () => {
  const outs = [{ name: 'Stage', host: '192.168.1.10', port: 7000 }];

  it.each([
    ['Resolume on our port', prefs({ inputPort: 7000, outPort: 7006 }), [], ['inIsRes']],
    ['a local output to our port', prefs(), outs, ['selfIn']],
    ['answers elsewhere on this computer', prefs({ outPort: 7002 }), [], ['backWrong']],
    ['answers to another computer', prefs({ outHost: '10.0.0.8' }), [], []],
  ])('%s gives %j', (_, res, outputs, expected) => {
    expect(
      codes(inputPortChecks({ inPort: 7000, boundIn: 7000, res, outs: outputs, localIps: ['192.168.1.10'], alsoIn: 0 })),
    ).toEqual(expected);
  });

  it('names the output that loops back and offers no fix for it', () => {
    const [item] = inputPortChecks({ inPort: 7000, boundIn: 7000, res: null, outs, localIps: ['192.168.1.10'], alsoIn: 0 });
    expect(item).toEqual({ code: 'selfIn', level: 'err', port: 7000, name: 'Stage' });
  });

  it('warns of no loop while nothing is bound on the OSC In port', () => {
    expect(inputPortChecks({ inPort: 7000, boundIn: 0, res: null, outs, localIps: ['192.168.1.10'], alsoIn: 0 })).toEqual([]);
  });
});

describe('receivePortChecks', () => {
  it('checks the connected output and keeps only what stops answers arriving', () => {
    const state = {
      resolumeInstances: [
        { id: 'a', name: 'A', host: '127.0.0.1', port: 7005, connected: false },
        { id: 'b', name: 'B', host: '127.0.0.1', port: 7006, connected: true },
      ],
      oscInputs: [{ id: 'i', name: 'In', host: '0.0.0.0', port: 7000 }],
      ltc: undefined as never,
    };
    const items = receivePortChecks(state, { resolume: prefs({ outPort: 7002 }), localIps: [], alsoIn: 0, inBound: 7000 });
    expect(codes(items)).toEqual(['backWrong']);
  });
});
