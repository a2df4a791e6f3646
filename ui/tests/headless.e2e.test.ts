// End to end: the bridge and the schedule push of the page, talking to the real back end
// (orvtime-headless), whose clock fires the compiled clip to a UDP receiver on this machine.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it the test is skipped.
import { createSocket, type Socket } from 'node:dgram';
import { existsSync } from 'node:fs';
import { afterEach, describe, expect, it } from 'vitest';
import { createBridge } from '../src/bridge';
import { NativePush } from '../src/compiler/push';
import { oneClipShow } from './fixtures/shows';
import { parseOsc, startHeadless, type HeadlessHost } from './headless-host';

const binary = process.env.ORV_HEADLESS ?? '';
const present = binary !== '' && existsSync(binary);
if (!present)
  console.warn(
    `headless end-to-end test skipped: ORV_HEADLESS (${binary || 'unset'}) is not a built orvtime-headless`,
  );

let host: HeadlessHost | null = null;
let receiver: Socket | null = null;
afterEach(async () => {
  receiver?.close();
  receiver = null;
  await host?.close();
  host = null;
});

describe.skipIf(!present)('through orvtime-headless', () => {
  it('a clip at frame 30 arrives about a second after tc_start at 30 fps', { timeout: 30000 }, async () => {
    const arrivals: Array<{ at: number; message: ReturnType<typeof parseOsc> }> = [];
    receiver = createSocket('udp4');
    let arrived = () => {};
    const firstArrival = new Promise<void>((resolve) => (arrived = resolve));
    receiver.on('message', (packet) => {
      arrivals.push({ at: performance.now(), message: parseOsc(packet) });
      arrived();
    });
    await new Promise<void>((resolve) => receiver?.bind(0, '127.0.0.1', resolve));
    const port = receiver.address().port;

    const backEnd = startHeadless(binary);
    host = backEnd;
    const bridge = createBridge({ findHost: () => backEnd, sleep: async () => {} });
    const reports: unknown[] = [];
    await bridge.onClockCues((report) => reports.push(report));

    const state = oneClipShow(port);
    const push = new NativePush({
      getState: () => state,
      backend: {
        isDesktop: () => bridge.isDesktop,
        setSchedule: (schedule) => bridge.ltcSetSchedule(schedule),
        patchSchedule: (patch) => bridge.ltcPatchSchedule(patch),
        clearSchedule: () => bridge.ltcClearSchedule(),
      },
      log: () => {},
      muted: new Set(),
      prefireCandidates: new Set(),
    });
    await bridge.tcSetFps(state.fps);
    await bridge.tcSeek(0, { scrub: false });
    expect(await bridge.whenReady()).toBe(true);
    expect(await push.pushNative()).not.toBeNull();
    expect(push.on).toBe(true);

    const started = performance.now();
    await bridge.tcStart();
    await Promise.race([firstArrival, new Promise((resolve) => setTimeout(resolve, 10000))]);
    await bridge.tcStop();

    expect(arrivals.map((a) => a.message)).toEqual([
      { address: '/composition/layers/1/clips/1/connect', args: [1] },
    ]);
    // Frame 30 at 30 fps: one second after the start, within bounds a loaded machine keeps.
    const after = arrivals[0].at - started;
    expect(after).toBeGreaterThan(700);
    expect(after).toBeLessThan(4000);
    expect(reports.some((r) => (r as { ids?: string[] }).ids?.includes('at30'))).toBe(true);
  });
});
