// End to end: the pad-light desk's link through the real back end (orvtime-headless). A small
// client here plays the desk on loopback: it answers the back end's hellos with a welcome on the
// port ORVA_PADLIGHT_PORT names, serves its pad list over HTTP, and presses its one pad, which
// carries an OSC command of its own. The page's link must come up with the desk's layout and
// pad (the title bar's Orv PadLight chip reads that status), and the press, with REC armed while
// the show runs, must record a cue of the pad's own address at the press's frame. Played back,
// the recorded clip lights the pad on the desk for the clip's length.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it the test is skipped.
import { createSocket, type RemoteInfo, type Socket } from 'node:dgram';
import { createServer, type Server } from 'node:http';
import { afterEach, describe, expect, it } from 'vitest';
import { createPadLink } from '../src/companions/padLink';
import { createCompanions } from '../src/companions/hooks';
import { createMidiRec, type MidiRecSession } from '../src/midirec/midiRec';
import { setBackend } from '../src/model/backend';
import type { Clip, Cue } from '../src/model/types';
import { freshStore, store } from '../src/store/testKit';
import { useStore } from '../src/store/useStore';
import { padDesk } from '../src/titlebar/bars';
import { createTransport } from '../src/transport/transport';
import { freeUdpPort, headlessMissing, startBackend, untilOrThrow, type HeadlessHost } from './headless-host';

if (headlessMissing !== null) console.warn(`Pad-light link end-to-end test skipped: ${headlessMissing}`);

const FPS = 30;
const ADDRESS = '/composition/layers/1/clips/2/connect';
const KEY = 'n:1:36';
const PAD = { key: KEY, name: 'Strobe', color: '#ff2200', mode: 'trigger', address: ADDRESS, args: [1] };

/** The desk: the link's UDP side on `port`, its pad list on an HTTP port of its own. */
async function startDesk(port: number) {
  const server: Server = createServer((req, res) => {
    if (req.url !== '/pads') {
      res.writeHead(404).end();
      return;
    }
    const body = JSON.stringify({
      sv: 1,
      layout: { id: 'stage', name: 'Stage', controller: 'Launchpad' },
      midiPort: '',
      pads: [PAD],
    });
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const http = typeof address === 'object' && address ? address.port : 0;

  const socket: Socket = createSocket('udp4');
  const heard: Array<Record<string, unknown> & { at: number }> = [];
  let backEnd: RemoteInfo | null = null;
  const send = (message: Record<string, unknown>) =>
    new Promise<void>((resolve, reject) => {
      if (!backEnd) return reject(new Error('the back end has not said hello yet'));
      socket.send(JSON.stringify(message), backEnd.port, backEnd.address, (error) =>
        error ? reject(error) : resolve(),
      );
    });
  socket.on('message', (packet, from) => {
    let message: Record<string, unknown>;
    try {
      message = JSON.parse(packet.toString('utf8'));
    } catch {
      return;
    }
    heard.push({ ...message, at: performance.now() });
    if (message.t === 'hello') {
      backEnd = from;
      void send({ t: 'welcome', app: 'OrvPadLight', ver: '2.4.0', http, sv: 1 }).catch(() => undefined);
    }
  });
  await new Promise<void>((resolve) => socket.bind(port, '127.0.0.1', resolve));
  return {
    heard,
    press: (on: boolean) => send({ t: 'press', k: on ? 'on' : 'off', ch: 1, n: 36, v: on ? 127 : 0, pad: PAD }),
    close: async () => {
      socket.close();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

let host: HeadlessHost | null = null;
let session: MidiRecSession | null = null;
let stopSession = (): void => {};
let desk: Awaited<ReturnType<typeof startDesk>> | null = null;
let stopLink: (() => void) | null = null;
afterEach(async () => {
  session?.setRecArmed(false);
  stopLink?.();
  stopLink = null;
  stopSession();
  session = null;
  setBackend(null);
  await desk?.close();
  desk = null;
  await host?.close();
  host = null;
});

interface MidiIn {
  kind: string;
  num: number;
  port: string;
  link?: string;
  frame: number;
}

describe.skipIf(headlessMissing !== null)('the pad-light link through orvtime-headless', () => {
  const name =
    'brings the Orv PadLight chip up; a press with REC armed records a cue of the pad’s own address, which lights it';
  it(name, { timeout: 60000 }, async () => {
    freshStore();
    const deskPort = await freeUdpPort();
    desk = await startDesk(deskPort);
    const backEnd = await startBackend({ ORVA_PADLIGHT_PORT: String(deskPort) });
    host = backEnd.host;
    const { bridge } = backEnd;
    useStore.setState({ fps: FPS });
    // Played back, the cue goes to this machine only (nobody listens there).
    const outId = store().resolumeInstances[0].id;
    store().updateResolume(outId, { host: '127.0.0.1', port: await freeUdpPort() });

    const transport = createTransport();
    store().registerTransport(transport);
    await bridge.onTick((payload) => transport.tick(payload));
    const midiIn: MidiIn[] = [];
    await bridge.onMidiIn((payload) => midiIn.push(payload as MidiIn));
    await bridge.onClockCues((payload) => store()._mirrorNative(payload, ''));
    const rec = createMidiRec({ bridge });
    session = rec;
    stopSession = rec.startMidiRec();
    const companions = createCompanions(rec);
    // The page's lamp commands as it hands them to the back end, with when: its timer is what
    // lights the pad for the clip's length.
    const lampSent: Array<{ on: boolean; at: number }> = [];
    const padBridge = {
      padLight: (key: unknown, on: unknown) => {
        lampSent.push({ on: on === true, at: performance.now() });
        return bridge.padLight(key, on);
      },
      padDark: () => bridge.padDark(),
      padLinkStatus: () => bridge.padLinkStatus(),
      padLinkPads: () => bridge.padLinkPads(),
      onPadLink: (handler: Parameters<typeof bridge.onPadLink>[0]) => bridge.onPadLink(handler),
      onPadPads: (handler: Parameters<typeof bridge.onPadPads>[0]) => bridge.onPadPads(handler),
    };
    stopLink = createPadLink({ bridge: padBridge, companions }).startPadLink();
    rec.setRecPrefs({ midi: true, osc: true, fire: false, pad: 'auto', replace: true, follow: false });

    // The desk answers the hellos: the link comes up, the back end fetches the pad list and the
    // page takes the status and the pad table.
    const link = await untilOrThrow(
      () => {
        const now = store().padLink;
        return now.connected && now.pads === 1 && companions.padLightCount() === 1 ? now : null;
      },
      10000,
      'the pad-light link up with its pad',
    );
    expect(link).toMatchObject({ app: 'OrvPadLight', ver: '2.4.0', layout: 'Stage', controller: 'Launchpad' });
    expect(padDesk(link)).toContain('Stage');

    const folderId = store().activeFolderId;
    await transport.playFrom(folderId, 0);
    rec.setRecArmed(true);
    expect(store().midiRec.armed).toBe(true);
    await untilOrThrow(() => store().currentFrame >= FPS, 5000, 'the show one second in');
    // Presses reach MIDI input only while it is on; arming turned it on, the hello tells the desk.
    await untilOrThrow(() => desk?.heard.some((m) => m.t === 'hello' && m.rec === true), 5000, 'a hello with REC');

    await desk.press(true);
    const press = await untilOrThrow(
      () => midiIn.find((m) => m.port === 'Orv MIDI Pad' && m.kind === 'on' && m.num === 36),
      5000,
      'the press as MIDI input',
    );
    expect(press.link).toBe('padlight');
    await desk.press(false);

    const recorded = (): Clip[] => Object.values(store().clips).filter((c) => c.recd);
    const clip = (await untilOrThrow(() => recorded()[0], 5000, 'the recorded clip')) as Clip;
    const cue = store().cues[clip.cueId as string] as Cue;
    expect(cue).toMatchObject({
      name: 'Strobe',
      oscAddress: ADDRESS,
      color: '#ff2200',
      mode: 'trigger',
      midiKey: KEY,
      midiLearn: { kind: 'padlight', address: ADDRESS },
    });
    expect(clip).toMatchObject({ folderId, startFrame: press.frame, plKey: KEY });
    // The desk sends the pad's command itself: the page recorded it and fired nothing.
    expect(recorded()).toHaveLength(1);

    // Played from 0, the back end reports the clip and the page lights its pad for its length.
    rec.setRecArmed(false);
    await transport.pause();
    const heardBefore = desk.heard.length;
    const sentBefore = lampSent.length;
    await transport.playFrom(folderId, 0);
    const lamp = () => (desk?.heard ?? []).slice(heardBefore).filter((m) => m.t === 'fb' && m.n === 36);
    const lit = await untilOrThrow(() => lamp().find((m) => m.k === 'on'), 10000, 'the pad lit');
    expect(lit).toMatchObject({ ch: 1, v: 127 });
    const dark = await untilOrThrow(() => lamp().find((m) => m.k === 'off'), 20000, 'the pad dark again');
    expect(dark.at).toBeGreaterThanOrEqual(lit.at);
    // The page darkens the pad the clip's length after lighting it. Judged where the page sends
    // both, not where the desk hears them: a loaded machine may deliver either late.
    const sent = lampSent.slice(sentBefore);
    expect(sent.slice(0, 2).map((m) => m.on)).toEqual([true, false]);
    const ms = (clip.durationFrames * 1000) / FPS;
    expect(sent[1].at - sent[0].at).toBeGreaterThan(ms - 2);
    expect(sent[1].at - sent[0].at).toBeLessThan(ms + 5000);
  });
});
