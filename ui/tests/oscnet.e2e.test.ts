// End to end: the OSC queries, Test and Find against the real back end (orvtime-headless) and a
// small UDP responder posing as Resolume: it answers every "?" query on its input port by
// sending the value to the program's OSC input, as Resolume answers to its OSC output.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it the test is skipped.
import { createSocket, type Socket } from 'node:dgram';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bridge, createBridge } from '../src/bridge';
import { t } from '../src/i18n';
import { fetchFollow } from '../src/inspector/followFetch';
import { clipFollowLine } from '../src/inspector/logic';
import { createOscNet, initialOscNet, useOscNet, USUAL_RESOLUME_PORTS, type OscNet } from '../src/oscnet/oscNet';
import { createOscWait, type OscReply, type OscWait } from '../src/oscnet/oscWait';
import { freshStore, store } from '../src/store/testKit';
import { freeUdpPort, headlessBinary, headlessMissing, parseOsc, startHeadless, type HeadlessHost } from './headless-host';

const hostBuilt = headlessMissing === null;
if (!hostBuilt) console.warn(`OSC query end-to-end test skipped: ${headlessMissing}`);

const CLIP_BASE = '/composition/layers/1/clips/2';

function oscText(text: string): Buffer {
  const bytes = Buffer.from(`${text}\0`, 'utf8');
  return Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4)]);
}

function oscFloatMessage(address: string, value: number): Buffer {
  const number = Buffer.alloc(4);
  number.writeFloatBE(value);
  return Buffer.concat([oscText(address), oscText(',f'), number]);
}

/** What the responder answers, per address ending. */
const ANSWERS: ReadonlyArray<[string, number]> = [
  ['/transport/position/behaviour/duration', 2],
  // The play mode as a 0..1 parameter in quarter steps: 0.75 is "play once".
  ['/transport/position/behaviour/playmode', 0.75],
  ['/composition/tempocontroller/tempo', 0.5],
];

/** The responder on the first of `ports` it can bind; answers go to 127.0.0.1:answerPort. */
async function resolumeResponder(ports: readonly number[], answerPort: number): Promise<{ socket: Socket; port: number }> {
  for (const port of ports) {
    const socket = createSocket('udp4');
    const bound = await new Promise<boolean>((resolve) => {
      socket.once('error', () => resolve(false));
      socket.bind(port, '127.0.0.1', () => resolve(true));
    });
    if (!bound) {
      socket.close();
      continue;
    }
    socket.on('message', (packet) => {
      const { address, args } = parseOsc(packet);
      if (args[0] !== '?') return;
      const answer = ANSWERS.find(([ending]) => address.endsWith(ending));
      if (answer) socket.send(oscFloatMessage(address, answer[1]), answerPort, '127.0.0.1');
    });
    return { socket, port };
  }
  throw new Error(`no free port among ${ports.join(', ')}`);
}

let host: HeadlessHost | null = null;
let responder: Socket | null = null;
let wait: OscWait = createOscWait({ bridge });
let osc: OscNet = createOscNet({ bridge, wait });
afterEach(async () => {
  vi.restoreAllMocks();
  osc.dispose();
  wait.dispose();
  responder?.close();
  responder = null;
  await host?.close();
  host = null;
});

describe.skipIf(!hostBuilt)('OSC queries, Test and Find through orvtime-headless', () => {
  async function setUp(responderPorts: readonly number[]) {
    freshStore();
    useOscNet.setState(initialOscNet(), true);
    wait = createOscWait({ bridge });
    osc = createOscNet({ bridge, wait });
    const backEnd = startHeadless(headlessBinary);
    host = backEnd;
    const direct = createBridge({ findHost: () => backEnd, sleep: async () => {} });
    expect(await direct.whenReady()).toBe(true);
    // The modules under test talk through the page's bridge; here it reaches the child.
    for (const name of ['oscSend', 'oscLinkTest', 'oscDiscover'] as const)
      vi.spyOn(bridge, name).mockImplementation(direct[name] as never);
    await direct.onOscIn((payload) => wait.feedOscWaiters(payload as OscReply));
    const inPort = await freeUdpPort();
    await direct.oscStartListener(inPort);
    await direct.oscSetForward(true);
    store().updateOscInput(store().oscInputs[0].id, { port: inPort });
    const resolume = await resolumeResponder(responderPorts, inPort);
    responder = resolume.socket;
    const out = store().resolumeInstances[0];
    store().updateResolume(out.id, { host: '127.0.0.1', port: resolume.port });
    store().setResolumeConnected(out.id, true);
    return { outId: out.id, resolumePort: resolume.port };
  }

  it('"Get from Resolume" gives 2.00 s and the play mode line', { timeout: 30000 }, async () => {
    await setUp([await freeUdpPort()]);
    const cueId = store().addCue({ oscAddress: `${CLIP_BASE}/connect` });
    // A 4 s clip at the show's rate, so that a 2 s video plays by its mode.
    const clipId = store().placeClip(cueId, store().folders[0].tracks[0].id, 0)!;
    store().updateClip(clipId, { durationFrames: 4 * store().fps });
    store().setClipsFollow([clipId], true);

    expect(await wait.resolumeClipInfo(store()._oscTargets(store().cues[cueId]), 1, 2)).toEqual({ secs: 2, mode: 'once' });
    const message = await fetchFollow(store().clips[clipId], store().cues[cueId], {
      targets: (cue) => store()._oscTargets(cue),
      clipInfo: wait.resolumeClipInfo,
      autoFollowSecs: wait.autoFollowSecs,
      setClipFollowSecs: (id, seconds, mode) => store().setClipFollowSecs(id, seconds, mode),
      clipNow: (id) => store().clips[id],
    });
    expect(message && t(message.key, message.params)).toBe('Resolume: 2.00 s');
    expect(store().clips[clipId]).toMatchObject({ followSecs: 2, followMode: 'once' });
    const line = clipFollowLine(store().clips[clipId], store().cues[cueId], store().fps);
    expect(line && t(line)).toBe('shorter than the cue: plays once, then stops');
  });

  it('Test reports "echo" against the responder and "no_echo" against a silent port', { timeout: 30000 }, async () => {
    const { outId } = await setUp([await freeUdpPort()]);
    expect(await osc.testOscOut(outId)).toBe('echo');
    expect(useOscNet.getState().tests[outId]).toMatchObject({ state: 'echo' });

    store().updateResolume(outId, { port: await freeUdpPort() });
    expect(await osc.testOscOut(outId)).toBe('no_echo');
    expect(useOscNet.getState().tests[outId]).toMatchObject({ state: 'no_echo' });
  });

  it('Find fills in the host and port of the responder', { timeout: 30000 }, async () => {
    // Resolume on one of the usual ports; the output points at a silent one.
    const { outId, resolumePort } = await setUp([...USUAL_RESOLUME_PORTS].reverse());
    const silent = await freeUdpPort();
    store().updateResolume(outId, { host: '127.0.0.1', port: silent });
    await osc.findResolume(outId);
    expect(store().resolumeInstances[0]).toMatchObject({ host: '127.0.0.1', port: resolumePort });
    expect(useOscNet.getState().finds[outId]).toMatchObject({ state: 'found', host: '127.0.0.1', port: resolumePort });
  });
});
