import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge } from '../bridge';
import { freshStore, store } from '../store/testKit';
import {
  canHearResolume,
  createOscNet,
  failing,
  initialOscNet,
  isLoopback,
  normalizeHost,
  type OscNet,
  type OscSource,
  outAnswered,
  resAnswersPort,
  type ResolumePrefs,
  targetKey,
  unmatchedResolume,
  useOscNet,
  USUAL_RESOLUME_PORTS,
} from './oscNet';
import { createOscWait, type OscWait } from './oscWait';

let wait: OscWait;
let osc: OscNet;

beforeEach(() => {
  freshStore();
  useOscNet.setState(initialOscNet(), true);
  wait = createOscWait({ bridge });
  osc = createOscNet({ bridge, wait });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  osc.dispose();
  wait.dispose();
});

const firstOut = () => store().resolumeInstances[0];

function setFirstOut(host: string, port: number) {
  store().updateResolume(firstOut().id, { host, port });
  return firstOut().id;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const source = (ip: string, resolume: boolean): OscSource => ({ ip, port: 7001, agoMs: 200, count: 3, resolume });

describe('hosts', () => {
  it.each([
    ['192,168,1,20:7000', { host: '192.168.1.20', port: 7000, valid: true }],
    ['192;168;1;20', { host: '192.168.1.20', port: null, valid: true }],
    ['  192.168.1.300 ', { host: '192.168.1.300', port: null, valid: false }],
    ['http://10.0.0.5:8000/osc/path', { host: '10.0.0.5', port: 8000, valid: true }],
    ['osc://studio-pc/x', { host: 'studio-pc', port: null, valid: true }],
    ['studio pc', { host: 'studiopc', port: null, valid: true }],
    ['10.0.0.5:99999', { host: '10.0.0.5', port: null, valid: true }],
    ['-bad-', { host: '-bad-', port: null, valid: false }],
    ['1.2.3', { host: '1.2.3', port: null, valid: false }],
    ['', { host: '', port: null, valid: false }],
  ])('normalizeHost(%j)', (text, expected) => {
    expect(normalizeHost(text)).toEqual(expected);
  });

  it.each([
    ['127.0.0.1', true],
    [' LOCALHOST ', true],
    ['::1', true],
    ['0.0.0.0', true],
    ['192.168.1.20', false],
    ['', false],
  ])('isLoopback(%j) is %s', (host, loopback) => {
    expect(isLoopback(host)).toBe(loopback);
  });

  it('writes a target key from the trimmed host and the numeric port', () => {
    expect(targetKey({ host: ' 10.0.0.5 ', port: '7000' })).toBe('10.0.0.5:7000');
  });
});

describe('failing', () => {
  it.each([
    [{}, false],
    [{ lastOkAgoMs: 100 }, false],
    [{ lastErrAgoMs: 100 }, true],
    [{ lastErrAgoMs: 100, lastOkAgoMs: 5000 }, true],
    [{ lastErrAgoMs: 5000, lastOkAgoMs: 100 }, false],
    [{ lastErrAgoMs: null, lastOkAgoMs: 100 }, false],
  ])('%j gives %s', (row, expected) => {
    expect(failing(row)).toBe(expected);
  });
});

describe('where Resolume answers', () => {
  const prefs = (patch: Partial<ResolumePrefs> = {}): ResolumePrefs => ({
    found: true,
    product: 'Arena',
    inputOn: true,
    inputPort: 7001,
    outOn: true,
    outHost: '127.0.0.1',
    outPort: 7002,
    ...patch,
  });

  // The program listens on 7000 (the default OSC In) and sends to 127.0.0.1:7001.
  it.each([
    ['no preferences', null, 0],
    ['output off', prefs({ outOn: false }), 0],
    ['an invalid output port', prefs({ outPort: 0 }), 0],
    ['answers to another computer', prefs({ outHost: '10.9.9.9' }), 0],
    ['answers to our OSC In', prefs({ outPort: 7000 }), 0],
    ['answers to its own input', prefs({ outPort: 7001, inputPort: 7001 }), 0],
    ['answers to a port an OSC Out sends to', prefs({ outPort: 7001, inputPort: 7005 }), 0],
    ['answers to a free port', prefs(), 7002],
    ['answers to one of our addresses', prefs({ outHost: '192.168.1.10' }), 7002],
  ])('%s gives %s', (_, resolume, port) => {
    setFirstOut('127.0.0.1', 7001);
    expect(resAnswersPort(store(), resolume, ['192.168.1.10'])).toBe(port);
  });

  it('hears Resolume when it was heard lately or answers to a port we listen on', () => {
    expect(canHearResolume()).toBe(false);
    useOscNet.setState({ sources: [source('192.168.1.30', true)] });
    expect(canHearResolume()).toBe(true);
    useOscNet.setState({ sources: [source('192.168.1.30', false)], resolume: prefs({ outPort: 7000 }) });
    expect(canHearResolume()).toBe(true);
    useOscNet.setState({ resolume: prefs({ outPort: 7002 }) });
    expect(canHearResolume()).toBe(false);
    useOscNet.setState({ alsoIn: 7002 });
    expect(canHearResolume()).toBe(true);
    useOscNet.setState({ resolume: prefs({ outPort: 7002, outHost: '10.9.9.9' }) });
    expect(canHearResolume()).toBe(false);
  });
});

describe('the extra answer listener', () => {
  it('opens on the answer port, is not asked again for the same port, and keeps the error of a failure', async () => {
    setFirstOut('127.0.0.1', 7001);
    useOscNet.setState({ resolume: { found: true, inputPort: 7001, outOn: true, outHost: '127.0.0.1', outPort: 7002 } });
    const listen = vi.spyOn(bridge, 'oscResListen').mockResolvedValue(7002);
    expect(await osc.syncResListener()).toBe(7002);
    expect(await osc.syncResListener()).toBe(7002);
    expect(listen).toHaveBeenCalledTimes(1);
    expect(listen).toHaveBeenCalledWith(7002);
    expect(useOscNet.getState()).toMatchObject({ alsoIn: 7002, alsoErr: null });

    listen.mockRejectedValue('cannot listen on UDP port 7002: Address in use');
    expect(await osc.syncResListener(true)).toBe(0);
    expect(useOscNet.getState()).toMatchObject({ alsoIn: 0, alsoErr: 'cannot listen on UDP port 7002: Address in use' });

    useOscNet.setState({ resolume: null });
    listen.mockResolvedValue(0);
    await osc.syncResListener();
    expect(listen).toHaveBeenLastCalledWith(0);
  });
});

describe('Test', () => {
  it('of one output started twice quickly shows only the later result', async () => {
    const outId = setFirstOut('127.0.0.1', 7001);
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    vi.spyOn(bridge, 'oscLinkTest').mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const earlier = osc.testOscOut(outId);
    const later = osc.testOscOut(outId);
    expect(useOscNet.getState().testing).toBe(2);
    second.resolve({ state: 'no_echo', listenPort: 7000 });
    await later;
    first.resolve({ state: 'echo', echoFrom: '127.0.0.1:7001' });
    await earlier;
    expect(useOscNet.getState().tests[outId]).toMatchObject({ state: 'no_echo', target: '127.0.0.1:7001', seq: 2 });
    expect(useOscNet.getState().testing).toBe(0);
  });

  it.each([
    ['an invalid host', '192.168.1.300', 7000, null, 'invalid'],
    ['no reply', '127.0.0.1', 7000, null, 'no_echo'],
    ['a failure', '127.0.0.1', 7000, 'socket closed', 'error'],
  ])('with %s gives %s', async (_, host, port, failure, state) => {
    const outId = setFirstOut(host, port);
    const linkTest = vi.spyOn(bridge, 'oscLinkTest');
    if (failure) linkTest.mockRejectedValue(failure);
    else linkTest.mockResolvedValue(null);
    expect(await osc.testOscOut(outId)).toBe(state);
    expect(useOscNet.getState().tests[outId].state).toBe(state);
    if (failure) expect(useOscNet.getState().tests[outId]).toMatchObject({ kind: 'app', error: failure });
  });
});

describe('an output answered', () => {
  it('after an echo of its current host and port, and not after no echo or an echo of its old port', async () => {
    const outId = setFirstOut('127.0.0.1', 7001);
    const answered = () => outAnswered(firstOut(), useOscNet.getState());
    vi.spyOn(bridge, 'oscLinkTest').mockResolvedValueOnce({ state: 'no_echo' }).mockResolvedValueOnce({ state: 'echo' });
    await osc.testOscOut(outId);
    expect(answered()).toBe(false);
    await osc.testOscOut(outId);
    expect(answered()).toBe(true);
    store().updateResolume(outId, { port: 7005 });
    expect(answered()).toBe(false);
  });

  it.each([
    ['Resolume heard from its host', '10.0.0.5', [source('10.0.0.5', true)], true],
    ['another program heard from its host', '10.0.0.5', [source('10.0.0.5', false)], false],
    ['Resolume heard from another computer', '10.0.0.5', [source('10.0.0.6', true)], false],
    ['Resolume heard on loopback, the output on this computer', '192.168.1.10', [source('127.0.0.1', true)], true],
  ])('when %s: %s', (_, host, sources, expected) => {
    setFirstOut(host, 7000);
    useOscNet.setState({ sources, localIps: ['192.168.1.10'] });
    expect(outAnswered(firstOut(), useOscNet.getState())).toBe(expected);
  });
});

describe('Find', () => {
  it('asks the output host then 127.0.0.1 on its port and the twelve usual ports, and fills in a hit', async () => {
    const outId = setFirstOut('192.168.1.20', 7100);
    useOscNet.setState({ tests: { ...useOscNet.getState().tests, [outId]: { state: 'no_echo', target: 'x', seq: 1, at: 0 } } });
    const discover = vi.spyOn(bridge, 'oscDiscover').mockResolvedValue({ host: '127.0.0.1', port: 7004, echoFrom: '127.0.0.1:7002' });
    await osc.findResolume(outId);
    expect(discover).toHaveBeenCalledWith(['192.168.1.20', '127.0.0.1'], [7100, ...USUAL_RESOLUME_PORTS]);
    expect(USUAL_RESOLUME_PORTS).toHaveLength(12);
    expect(firstOut()).toMatchObject({ host: '127.0.0.1', port: 7004 });
    expect(useOscNet.getState().finds[outId]).toMatchObject({ state: 'found', host: '127.0.0.1', port: 7004 });
    expect(useOscNet.getState().tests[outId]).toBeUndefined();
  });

  it('asks Resolume sources first, at most four hosts, and reports none', async () => {
    const outId = setFirstOut('10.0.0.9', 7000);
    useOscNet.setState({ sources: [source('10.0.0.50', false), source('10.0.0.40', true), source('10.0.0.60', false)] });
    const discover = vi.spyOn(bridge, 'oscDiscover').mockResolvedValue(null);
    await osc.findResolume(outId);
    expect(discover.mock.calls[0][0]).toEqual(['10.0.0.40', '10.0.0.9', '127.0.0.1', '10.0.0.50']);
    expect(discover.mock.calls[0][1]).toEqual(USUAL_RESOLUME_PORTS);
    expect(useOscNet.getState().finds[outId]).toMatchObject({ state: 'none' });
  });
});

describe('unmatchedResolume', () => {
  it('lists Resolume sources no output sends to', () => {
    const sources = [source('192.168.1.30', true), source('192.168.1.10', true), source('192.168.1.40', false)];
    const outs = [{ host: '127.0.0.1' }, { host: '192,168,1,31' }];
    expect(unmatchedResolume(sources, outs, ['192.168.1.10']).map((s) => s.ip)).toEqual(['192.168.1.30']);
    expect(unmatchedResolume(sources, [...outs, { host: '192.168.1.30' }], ['192.168.1.10'])).toEqual([]);
  });
});

describe('polling', () => {
  it('writes the network store only when a reply changes', async () => {
    vi.useFakeTimers();
    let status: unknown[] = [{ target: '127.0.0.1:7001', sent: 3, errors: 0 }];
    vi.spyOn(bridge, 'oscTargetsStatus').mockImplementation(async () => status);
    vi.spyOn(bridge, 'oscSources').mockResolvedValue([{ ip: '127.0.0.1', port: 7001, agoMs: 10, count: 1, resolume: true }]);
    vi.spyOn(bridge, 'resolumeOscPrefs').mockResolvedValue({ found: false });
    vi.spyOn(bridge, 'oscRouteCheck').mockResolvedValue({ local: [{ name: 'lan0', ip: '10.77.0.1' }] });
    vi.spyOn(bridge, 'oscResListen').mockResolvedValue(0);
    let writes = 0;
    const unsubscribe = useOscNet.subscribe(() => (writes += 1));
    osc.startOscNetPolling();
    expect(osc.startOscNetPolling()()).toBeUndefined();
    await vi.advanceTimersByTimeAsync(10);
    expect(useOscNet.getState()).toMatchObject({ localIps: ['10.77.0.1'], resolume: null });
    expect(useOscNet.getState().sources).toHaveLength(1);
    expect(useOscNet.getState().stats['127.0.0.1:7001']).toMatchObject({ sent: 3 });
    const afterFirst = writes;
    await vi.advanceTimersByTimeAsync(5000);
    expect(writes).toBe(afterFirst);
    status = [{ target: '127.0.0.1:7001', sent: 4, errors: 0 }];
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toBe(afterFirst + 1);
    unsubscribe();
  });
});
