// End to end: timecode made by libltc (orv_ltc_wav) and played with paplay into a PulseAudio
// null sink is read by the real back end (orvtime-headless) from the sink's monitor. The
// store's LTC drive, switched on as the user would, follows it into the folder of its offset;
// the back end fires the folder's clip from its live schedule and reports it with "ltc-cues",
// while the page sends no cue OSC of its own.
//
// scripts/test.sh sets ORV_HEADLESS and ORV_LTC_WAV to the built programs and starts the
// PulseAudio server (PULSE_SERVER) with the null sink "orv_ltc"; without any of them the test
// is skipped with a message.
import { execFile, execFileSync } from 'node:child_process';
import type { Socket } from 'node:dgram';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { createBridge } from '../src/bridge';
import type { OrvHost } from '../src/host';
import { NativeLtcReader } from '../src/ltc/nativeReader';
import { LtcSource } from '../src/ltc/source';
import { makeClip, makeCue } from '../src/model/constructors';
import { setBackend } from '../src/model/backend';
import { firedClips } from '../src/model/live';
import { mapWith } from '../src/model/maps';
import { freshStore, store } from '../src/store/testKit';
import { useStore } from '../src/store/useStore';
import { headlessBinary, headlessMissing, oscReceiver, startHeadless, until, type HeadlessHost } from './headless-host';

const SINK = 'orv_ltc';
const MONITOR = 'Monitor of Null Output';
const PAPLAY = '/usr/bin/paplay';
const FPS = 25;
// 00:25:00:00: inside the second of three folders placed at 0, 36000 and 72000.
const FIRST_LABEL = 37500;
const SECONDS = 4;
// The clip sits 2 s into the playback, past the frames the reader needs to lock.
const CLIP_FRAME = FIRST_LABEL - 36000 + 2 * FPS;

const ltcWav = process.env.ORV_LTC_WAV ?? '';
const pulseServer = process.env.PULSE_SERVER ?? '';

/** Why the test cannot run here, or null. */
function missing(): string | null {
  if (headlessMissing !== null) return headlessMissing;
  if (ltcWav === '' || !existsSync(ltcWav)) return `ORV_LTC_WAV (${ltcWav || 'unset'}) is not a built orv_ltc_wav`;
  if (!existsSync(PAPLAY)) return `${PAPLAY} is missing (Debian package pulseaudio-utils)`;
  if (pulseServer === '') return 'PULSE_SERVER is not set (scripts/test.sh starts a PulseAudio server)';
  try {
    const sinks = execFileSync('pactl', ['list', 'short', 'sinks'], { encoding: 'utf8', timeout: 5000 });
    if (!sinks.split('\n').some((line) => line.split('\t')[1] === SINK)) return `the PulseAudio server has no sink ${SINK}`;
  } catch {
    return `no PulseAudio server answers at ${pulseServer}`;
  }
  return null;
}

const why = missing();
if (why !== null) console.warn(`LTC end-to-end test skipped: ${why}`);

const run = promisify(execFile);

let host: HeadlessHost | null = null;
let receiver: Socket | null = null;
let scratch: string | null = null;
afterEach(async () => {
  await store().setLtcActive(false);
  setBackend(null);
  receiver?.close();
  receiver = null;
  await host?.close();
  host = null;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  scratch = null;
});

/** A UDP receiver on this machine standing in for Resolume: its port and what it got. */
async function resolume() {
  const osc = await oscReceiver();
  receiver = osc.socket;
  return osc;
}

/** The page's host over orvtime-headless, every command the page sends written down. */
function recordingHost(backEnd: HeadlessHost, sent: string[]): OrvHost {
  return {
    label: backEnd.label,
    invoke: (cmd, args, options) => {
      sent.push(cmd);
      return backEnd.invoke(cmd, args, options);
    },
    listen: (event, handler) => backEnd.listen(event, handler),
  };
}

describe.skipIf(why !== null)('LTC through a PulseAudio null sink and orvtime-headless', () => {
  it('picks the folder of the offset, brings "ltc-cues" and the page sends no cue OSC', { timeout: 40000 }, async () => {
    freshStore();
    const { port, arrivals } = await resolume();
    const base = store().folders[0];
    const folders = [0, 36000, 72000].map((offsetFrames, i) => ({ ...base, id: `folder${i}`, name: `Song ${i + 1}`, offsetFrames }));
    const second = folders[1];
    const cue = makeCue({ name: 'Intro', oscAddress: '/composition/layers/1/clips/1/connect', mode: 'trigger' });
    const clip = { ...makeClip(cue.id, second.tracks[0].id, CLIP_FRAME, FPS, 'red', cue.name), folderId: second.id };
    useStore.setState({
      folders: folders.map((f) => (f.id === second.id ? { ...f, children: [cue.id] } : f)),
      activeFolderId: folders[0].id,
      cues: mapWith(store().cues, cue.id, cue),
      clips: mapWith(store().clips, clip.id, clip),
      fps: FPS,
      ltc: { ...store().ltc, frames: FPS, audioInput: MONITOR, channel: 'Input channel 1' },
      resolumeInstances: [{ id: 'out1', name: 'Resolume', host: '127.0.0.1', port, connected: true }],
    });

    scratch = mkdtempSync(join(tmpdir(), 'orv-ltc-e2e-'));
    const wav = join(scratch, 'ltc.wav');
    await run(ltcWav, ['--fps', String(FPS), '--start', String(FIRST_LABEL), '--seconds', String(SECONDS), '--out', wav]);

    const backEnd = startHeadless(headlessBinary, { PULSE_SERVER: pulseServer });
    host = backEnd;
    const sent: string[] = [];
    const bridge = createBridge({ findHost: () => recordingHost(backEnd, sent), sleep: async () => {} });
    expect(await bridge.whenReady()).toBe(true);
    setBackend(bridge);
    const cueReports: Array<Record<string, unknown>> = [];
    await bridge.onLtcCues((report) => cueReports.push(report as Record<string, unknown>));
    store()._ltcDrive().setEnv({ source: new LtcSource({ native: new NativeLtcReader(bridge) }) });

    await store().setLtcActive(true);
    expect(store().ltcInfo).toMatchObject({ source: 'native', device: MONITOR, error: null });
    expect(sent).toContain('ltc_set_schedule');
    // The live schedule reads the LTC: the back end fires its cues, not the page.
    expect([store()._nativePush().on, store()._nativePush().ltc]).toEqual([true, true]);

    await run(PAPLAY, ['-d', SINK, wav]);
    expect(await until(() => cueReports.length > 0 && firedClips.has(clip.id), 5000)).toBe(true);
    // The signal ends with the file; the drive lets go of the lock.
    expect(await until(() => !store().ltc.locked, 5000)).toBe(true);

    expect([store().playingFolderId, store().activeFolderId, store().offsetFrames]).toEqual([second.id, second.id, 36000]);
    expect(sent).toContain('tc_set_offset');
    expect(cueReports).toEqual([expect.objectContaining({ folder: second.id, frame: CLIP_FRAME, ids: [clip.id] })]);
    expect(arrivals.map((m) => m.address)).toEqual(['/composition/layers/1/clips/1/connect']);
    expect(sent).not.toContain('osc_send');
  });
});
