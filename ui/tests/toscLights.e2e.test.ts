// End to end: cue lights on the tablet through the real back end (orvtime-headless). Resolume's
// MIDI map is read by the back end from a Resolume folder written here (ORVA_RESOLUME_DIR): the
// tablet's three pads each set the effect mode of layer 1 to one option. The page fires a cue
// setting that mode to 2 by itself (no schedule of its own is live); the back end's MIDI output
// test feed (ORVA_TEST_MIDI_OUT_UDP) hands the lamp messages to a UDP socket of this test:
// "@", the device, a zero byte, then the 3-byte messages, the pads going dark first.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it the test is skipped.
import { createSocket, type Socket } from 'node:dgram';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { setBackend } from '../src/model/backend';
import { freshStore, store } from '../src/store/testKit';
import { useStore } from '../src/store/useStore';
import { createToscFeedback, type ToscFeedback } from '../src/touchosc/feedback';
import { createTouchOsc, useTouchOsc, type TouchOsc } from '../src/touchosc/touchOsc';
import { freeUdpPort, headlessMissing, startBackend, untilOrThrow, type HeadlessHost } from './headless-host';

if (headlessMissing !== null) console.warn(`TouchOSC lights end-to-end test skipped: ${headlessMissing}`);

const MODE = '/composition/layers/1/video/effects/x/effect/mode';
const DEVICE = 'TouchOSC Bridge';
const NOTE_ON_CH1 = 0x90;

/** A shortcut of Resolume's MIDI preset: note `num` on channel 1 sets the mode to `option`. */
const shortcut = (num: number, option: number) =>
  `<Shortcut inputDeviceName="${DEVICE}" paramNodeName="ParamChoice" behaviour="0">` +
  `<ShortcutPath name="InputPath" path="${MODE}"/>` +
  `<RawInputMessage key="${NOTE_ON_CH1 | (num << 8)}"/>` +
  `<Subtarget optionIndex="${option}" numChoices="3"/></Shortcut>\n`;

function resolumeFolder(root: string): string {
  const dir = join(root, 'Resolume Arena');
  mkdirSync(join(dir, 'Shortcuts', 'MIDI'), { recursive: true });
  writeFileSync(join(dir, 'Shortcuts', 'activePresets.xml'), '<ShortcutPresetManager MidiShortcutPreset="Tablet"/>');
  writeFileSync(
    join(dir, 'Shortcuts', 'MIDI', 'Tablet.xml'),
    `<ShortcutManager>\n${shortcut(36, 0)}${shortcut(37, 1)}${shortcut(38, 2)}</ShortcutManager>\n`,
  );
  return dir;
}

let host: HeadlessHost | null = null;
let socket: Socket | null = null;
let folder = '';
let tablet: TouchOsc | null = null;
let feedback: ToscFeedback | null = null;
afterEach(async () => {
  feedback?.stopToscFeedback();
  feedback = null;
  tablet?.stopTouchOsc();
  tablet = null;
  setBackend(null);
  socket?.close();
  socket = null;
  await host?.close();
  host = null;
  if (folder) rmSync(folder, { recursive: true, force: true });
  folder = '';
});

describe.skipIf(headlessMissing !== null)('TouchOSC lights through orvtime-headless', () => {
  const name = 'firing a cue that sets the mode to 2 sends the lamps to the tablet on channel 9';
  it(name, { timeout: 30000 }, async () => {
    freshStore();
    folder = mkdtempSync(join(tmpdir(), 'orv-tosc-lights-'));
    const resolume = resolumeFolder(folder);

    const lightsPort = await freeUdpPort();
    const datagrams: Buffer[] = [];
    socket = createSocket('udp4');
    socket.on('message', (message) => datagrams.push(message));
    await new Promise<void>((resolve) => socket!.bind(lightsPort, '127.0.0.1', () => resolve()));

    const backEnd = await startBackend({ ORVA_TEST_MIDI_OUT_UDP: String(lightsPort), ORVA_RESOLUME_DIR: resolume });
    host = backEnd.host;
    const { bridge } = backEnd;
    tablet = createTouchOsc({ io: bridge, now: () => performance.now() });
    feedback = createToscFeedback({ io: bridge, tablet });

    // Resolume's output: a port nobody reads.
    const outId = store().resolumeInstances[0].id;
    store().updateResolume(outId, { host: '127.0.0.1', port: await freeUdpPort() });
    store().setResolumeConnected(outId, true);

    const map = await tablet.refreshMap();
    expect(map?.error ?? 'no map').toBe('');
    expect(map?.n).toBe(3);
    expect(useTouchOsc.getState().map).toBe(map);

    feedback.startToscFeedback();
    const id = store().addCue({ oscAddress: MODE, args: [{ type: 'int', value: 2 }], mode: 'trigger' });
    store().fireCue(useStore.getState().cues[id]);

    await untilOrThrow(() => datagrams.length > 0, 5000, 'the lamp messages');
    const head = Buffer.from(`@${DEVICE}\0`, 'latin1');
    expect(datagrams).toHaveLength(1);
    expect(datagrams[0].subarray(0, head.length)).toEqual(head);
    expect([...datagrams[0].subarray(head.length)]).toEqual([0x88, 36, 0, 0x88, 37, 0, 0x98, 38, 127]);
  });
});
