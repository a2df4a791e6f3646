// End to end: MIDI REC against the real back end (orvtime-headless). A pad is played through
// the back end's MIDI-over-UDP test feed (ORVA_TEST_MIDI_UDP) while oscsend (liblo-tools), posing
// as Resolume, reports on the program's OSC input what the pad did: the clip's connect, then the
// clip shown connected while the pad is held and no longer after its let-go. The take must hold
// one Piano cue named after the clip's slot, at the frame of the press; played back from 0, the
// back end sends its press and let-go to oscdump at the recorded frames.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it, or without oscsend and
// oscdump, the test is skipped.
import { createSocket } from 'node:dgram';
import { afterEach, describe, expect, it } from 'vitest';
import { createMidiRec, type MidiRecSession } from '../src/midirec/midiRec';
import type { ClipRec } from '../src/midirec/types';
import { setBackend } from '../src/model/backend';
import type { Clip, Cue } from '../src/model/types';
import { freshStore, store } from '../src/store/testKit';
import { useStore } from '../src/store/useStore';
import { createTransport } from '../src/transport/transport';
import {
  freeUdpPort,
  headlessMissing,
  libloMissing,
  oscsend,
  startBackend,
  startOscdump,
  until,
  untilOrThrow,
  type HeadlessHost,
  type OscDump,
} from './headless-host';

const missing = headlessMissing ?? libloMissing;
if (missing !== null) console.warn(`MIDI REC end-to-end test skipped: ${missing}`);

const FPS = 30;
const CONNECT = '/composition/layers/2/clips/3/connect';
const CONNECTED = '/composition/layers/2/clips/3/connected';
const NOTE = 36;

let host: HeadlessHost | null = null;
let session: MidiRecSession | null = null;
let stopSession = (): void => {};
let dump: OscDump | null = null;
afterEach(async () => {
  session?.setRecArmed(false);
  stopSession();
  session = null;
  setBackend(null);
  dump?.close();
  dump = null;
  await host?.close();
  host = null;
});

/** One datagram of the back end's MIDI test feed: raw MIDI bytes, from the port "UDP Test". */
async function sendMidi(port: number, bytes: number[]): Promise<void> {
  const socket = createSocket('udp4');
  await new Promise<void>((resolve, reject) =>
    socket.send(Buffer.from(bytes), port, '127.0.0.1', (error) => (error ? reject(error) : resolve())),
  );
  socket.close();
}

/** Resolume's report to the program's OSC input. */
const report = (port: number, address: string, value: number) => oscsend(port, address, 'i', String(value));

interface MidiIn {
  kind: string;
  num: number;
  frame: number;
  folder: string | null;
  running: boolean;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe.skipIf(missing !== null)('MIDI REC through orvtime-headless', () => {
  const name =
    'a pad held 0.6 s that Resolume shows while held records a Piano cue at the press, played back at its frames';
  it(name, { timeout: 60000 }, async () => {
    freshStore();
    const dumpPort = await freeUdpPort();
    dump = await startOscdump(dumpPort);
    const { lines } = dump;

    const midiPort = await freeUdpPort();
    const startSent: number[] = [];
    const backEnd = await startBackend({ ORVA_TEST_MIDI_UDP: String(midiPort) }, startSent);
    host = backEnd.host;
    const { bridge } = backEnd;

    // Resolume's output is oscdump; its reports come in on the program's OSC input.
    const inPort = await freeUdpPort();
    await bridge.oscStartListener(inPort);
    store().updateOscInput(store().oscInputs[0].id, { port: inPort });
    const outId = store().resolumeInstances[0].id;
    store().updateResolume(outId, { host: '127.0.0.1', port: dumpPort });
    store().setResolumeConnected(outId, true);
    useStore.setState({ fps: FPS });

    // The window's wiring: the transport fed by the clock's ticks, MIDI REC on the back end.
    const transport = createTransport();
    store().registerTransport(transport);
    await bridge.onTick((payload) => transport.tick(payload));
    const midiIn: MidiIn[] = [];
    await bridge.onMidiIn((payload) => midiIn.push(payload as MidiIn));
    const cueReports: Array<{ frame?: number; gap?: number; down?: string[]; up?: string[]; ids?: string[] }> = [];
    await bridge.onClockCues((payload) => cueReports.push(payload as (typeof cueReports)[number]));
    const rec = createMidiRec({ bridge });
    session = rec;
    stopSession = rec.startMidiRec();
    rec.setRecPrefs({ midi: true, osc: true, fire: false, pad: 'auto', replace: true, follow: false });

    const folderId = store().activeFolderId;
    await transport.playFrom(folderId, 0);
    expect(store()).toMatchObject({ running: true, transportMode: 'playing', playingFolderId: folderId });
    // The feed answers before arming too (the page then ignores it): a control change tells
    // that the feed listens.
    await untilOrThrow(
      async () => {
        await sendMidi(midiPort, [0xb0, 119, 0]);
        return until(() => midiIn.length > 0, 200);
      },
      5000,
      "the back end's MIDI test feed",
    );
    rec.setRecArmed(true);
    expect(store().midiRec.armed).toBe(true);
    await untilOrThrow(() => store().currentFrame >= FPS, 5000, 'the show one second in');
    const before = midiIn.length;

    // The press, Resolume's connect and the clip shown connected; the let-go 0.6 s after the
    // press, and the clip shown no longer connected.
    // The 0.6 s count from when the page has the press, which the back end stamped with its
    // frame before: a loaded machine may deliver the press late, and the let-go is then still
    // 18 frames after it where the back end stamps them.
    await sendMidi(midiPort, [0x90, NOTE, 100]);
    await untilOrThrow(
      () => midiIn.slice(before).some((m) => m.num === NOTE && m.kind === 'on'),
      10000,
      'the press as MIDI input',
    );
    const pressSeen = performance.now();
    await report(inPort, CONNECT, 1);
    await report(inPort, CONNECTED, 3);
    await sleep(Math.max(0, pressSeen + 600 - performance.now()));
    // Resolume reports the let-go at once; the release is judged a quarter second later.
    await sendMidi(midiPort, [0x80, NOTE, 0]);
    await report(inPort, CONNECTED, 1);
    await untilOrThrow(() => midiIn.slice(before).some((m) => m.kind === 'off'), 5000, 'the note off');

    const notes = midiIn.slice(before).filter((m) => m.num === NOTE);
    const press = notes.find((m) => m.kind === 'on');
    const release = notes.find((m) => m.kind === 'off');
    // The internal clock runs and names no folder: the press belongs to the folder played.
    expect(press).toMatchObject({ folder: null, running: true });
    expect(release).toMatchObject({ folder: null, running: true });
    const pressFrame = press?.frame ?? -1;
    const releaseFrame = release?.frame ?? -1;
    // 0.6 s is 18 frames; a loaded machine may deliver the let-go late (but not early).
    expect(releaseFrame - pressFrame).toBeGreaterThanOrEqual(17);
    expect(releaseFrame - pressFrame).toBeLessThanOrEqual(150);

    const recorded = (): Clip[] => Object.values(store().clips).filter((c) => c.recd);
    const judged = (): { clip: Clip; cue: Cue } | null => {
      const clips = recorded();
      const cue = clips.length === 1 ? (store().cues[clips[0].cueId as string] as Cue) : undefined;
      return cue?.mode === 'hold' && (clips[0].rec as ClipRec | undefined)?.by ? { clip: clips[0], cue } : null;
    };
    const take = await untilOrThrow(judged, 5000, 'the recorded clip judged');
    expect(take.cue).toMatchObject({ name: 'Layer 2 · Column 3 · Clip 3', oscAddress: CONNECT, mode: 'hold' });
    expect(take.clip).toMatchObject({ folderId, startFrame: pressFrame, durationFrames: releaseFrame - pressFrame });
    expect(take.clip.rec).toMatchObject({ by: 'piano', rule: 'state' });
    // Nothing was sent to Resolume while recording.
    expect(lines.filter((line) => line.text.includes(CONNECT))).toHaveLength(0);

    rec.setRecArmed(false);
    expect(store().midiRec.armed).toBe(false);
    const stillOne = recorded();
    expect(stillOne).toHaveLength(1);
    const clipId = stillOne[0].id;

    // Played from 0 the schedule goes to the back end (playFrom pushes it before the start).
    await transport.pause();
    const reportsBefore = cueReports.length;
    const startsBefore = startSent.length;
    await transport.playFrom(folderId, 0);
    expect(startSent.length).toBe(startsBefore + 1);
    const started = startSent[startSent.length - 1];
    const sent = () => lines.filter((line) => line.text.includes(CONNECT));
    await untilOrThrow(() => sent().length >= 2, 10000, 'the press and the let-go at oscdump');
    const [down, up] = sent();
    expect(down.text).toMatch(new RegExp(`${CONNECT} i 1$`));
    expect(up.text).toMatch(new RegExp(`${CONNECT} i 0$`));

    // The back end's reports name the frames it fired them at: the tick that reached the frame
    // and began before it (a tick late on a loaded machine reports how far it moved).
    const later = () => cueReports.slice(reportsBefore);
    const downAt = await untilOrThrow(
      () => later().find((r) => r.down?.includes(clipId) || r.ids?.includes(clipId)),
      10000,
      "the press's report",
    );
    const upAt = await untilOrThrow(() => later().find((r) => r.up?.includes(clipId)), 10000, "the let-go's report");
    expect(downAt.frame).toBeGreaterThanOrEqual(pressFrame);
    expect((downAt.frame ?? 0) - (downAt.gap ?? 0)).toBeLessThan(pressFrame);
    expect(upAt.frame).toBeGreaterThanOrEqual(releaseFrame);
    expect((upAt.frame ?? 0) - (upAt.gap ?? 0)).toBeLessThan(releaseFrame);

    // And oscdump heard them no earlier than those frames came. How much later is the load's
    // (oscdump's output is read when this process gets to it): the upper bounds are deadlines.
    const msOf = (frames: number) => (frames * 1000) / FPS;
    expect(down.at - started).toBeGreaterThan(msOf(pressFrame) - 150);
    expect(down.at - started).toBeLessThan(msOf(pressFrame) + 10000);
    expect(up.at - started).toBeGreaterThan(msOf(releaseFrame) - 150);
    expect(up.at - started).toBeLessThan(msOf(releaseFrame) + 10000);
  });
});
