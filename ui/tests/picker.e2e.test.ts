// End to end: a click Resolume echoes, played by oscsend (liblo-tools) into the OSC input
// listener of the real back end (orvtime-headless), reaches the store through "osc-in" and
// gives the selected trigger cue its address; the button's release changes nothing.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it, or without oscsend, the
// test is skipped.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { createBridge } from '../src/bridge';
import { freshStore, store } from '../src/store/testKit';
import { freeUdpPort, headlessBinary, headlessMissing, startHeadless, until, type HeadlessHost } from './headless-host';

const OSCSEND = '/usr/bin/oscsend';
const hostBuilt = headlessMissing === null;
const oscsend = existsSync(OSCSEND);
if (!hostBuilt) console.warn(`address picker end-to-end test skipped: ${headlessMissing}`);
else if (!oscsend) console.warn(`address picker end-to-end test skipped: ${OSCSEND} is missing (Debian package liblo-tools)`);

const run = promisify(execFile);
const CLIP_2_3 = '/composition/layers/2/clips/3/connect';
const CLIP_1_1 = '/composition/layers/1/clips/1/connect';

let host: HeadlessHost | null = null;
afterEach(async () => {
  await host?.close();
  host = null;
});

describe.skipIf(!hostBuilt || !oscsend)('auto-assign through orvtime-headless', () => {
  it('a clip click sent to the OSC input addresses the selected trigger cue, its release nothing', { timeout: 30000 }, async () => {
    freshStore();
    store().setAutoTrigger(true);
    store().setResolumeConnected(store().resolumeInstances[0].id, true);
    const cueId = store().addCue({ name: 'Intro', mode: 'trigger' });
    store().setSelectedCueIds([cueId]);

    const backEnd = startHeadless(headlessBinary);
    host = backEnd;
    const bridge = createBridge({ findHost: () => backEnd, sleep: async () => {} });
    expect(await bridge.whenReady()).toBe(true);
    const arrivals: Array<{ address: string; args: unknown[] }> = [];
    await bridge.onOscIn((payload) => {
      const message = payload as { address: string; args: unknown[] };
      arrivals.push(message);
      store().recordIncomingOsc(message.address, message.args);
    });
    const port = await freeUdpPort();
    await bridge.oscStartListener(port);
    await bridge.oscSetForward(true);

    const click = async (address: string, value: number) => {
      const before = arrivals.length;
      await run(OSCSEND, ['127.0.0.1', String(port), address, 'i', String(value)]);
      expect(await until(() => arrivals.length > before, 10000)).toBe(true);
      expect(arrivals.at(-1)).toMatchObject({ address, args: [String(value)] });
    };

    // A release alone is no click.
    await click(CLIP_2_3, 0);
    expect(store().cues[cueId].oscAddress).toBe('');

    await click(CLIP_2_3, 1);
    const assigned = store().cues[cueId];
    expect(assigned).toMatchObject({ oscAddress: CLIP_2_3, protocol: 'OSC', args: [{ type: 'int', value: 1 }] });

    await click(CLIP_2_3, 0);
    // Past the 250 ms of one gesture, the release of another clip would be taken if it counted.
    await new Promise((resolve) => setTimeout(resolve, 300));
    await click(CLIP_1_1, 0);
    expect(store().cues[cueId]).toBe(assigned);
  });
});
