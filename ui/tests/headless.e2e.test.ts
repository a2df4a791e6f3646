// End to end: the bridge and the schedule push of the page, talking to the real back end
// (orvtime-headless), whose clock fires the compiled clip to a UDP receiver on this machine.
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it the test is skipped.
import type { Socket } from 'node:dgram';
import { afterEach, describe, expect, it } from 'vitest';
import { createBridge } from '../src/bridge';
import type { CueReport } from '../src/compiler/mirror';
import { NativePush, type PushSource } from '../src/compiler/push';
import { clip, cue, oneClipShow } from './fixtures/shows';
import { headlessBinary, headlessMissing, oscReceiver, startHeadless, until, type HeadlessHost } from './headless-host';

if (headlessMissing !== null) console.warn(`headless end-to-end test skipped: ${headlessMissing}`);

let host: HeadlessHost | null = null;
let receiver: Socket | null = null;
afterEach(async () => {
  receiver?.close();
  receiver = null;
  await host?.close();
  host = null;
});

/** A page's bridge and schedule push over a fresh orvtime-headless; `state` is read at each push. */
async function attachPage(getState: () => PushSource) {
  const backEnd = startHeadless(headlessBinary);
  host = backEnd;
  const bridge = createBridge({ findHost: () => backEnd, sleep: async () => {} });
  const reports: CueReport[] = [];
  await bridge.onClockCues((report) => reports.push(report as CueReport));
  let frame = -1;
  await bridge.onTick((tick) => (frame = (tick as { total_frames: number }).total_frames));
  const push = new NativePush({
    getState,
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
  expect(await bridge.whenReady()).toBe(true);
  return { bridge, push, reports, clockFrame: () => frame };
}

/** A UDP receiver on this machine, closed after the test; its port and the messages it got. */
async function listen() {
  const osc = await oscReceiver();
  receiver = osc.socket;
  return osc;
}

const within = (promise: Promise<unknown>, ms: number) =>
  Promise.race([promise, new Promise((resolve) => setTimeout(resolve, ms))]);

describe.skipIf(headlessMissing !== null)('through orvtime-headless', () => {
  it('a clip at frame 30 is fired by the tick that reaches frame 30', { timeout: 30000 }, async () => {
    const { port, arrivals, firstArrival } = await listen();
    const state = oneClipShow(port);
    const page = await attachPage(() => state);
    await page.bridge.tcSetFps(state.fps);
    await page.bridge.tcSeek(0, { scrub: false });
    expect(await page.push.pushNative()).not.toBeNull();
    expect(page.push.on).toBe(true);

    await page.bridge.tcStart();
    await within(firstArrival, 10000);
    // The fired report travels its own way to the page (the host's event pipe), so it may come
    // after the cue reached the receiver: wait for it as for the cue.
    await until(() => page.reports.some((r) => r.ids?.includes('at30')), 10000);
    await page.bridge.tcStop();

    expect(arrivals).toEqual([{ address: '/composition/layers/1/clips/1/connect', args: [1] }]);
    const fired = page.reports.filter((r) => r.ids?.includes('at30'));
    expect(fired).toHaveLength(1);
    const [report] = fired;
    expect(report.folder).toBe('f');
    // The tick that fired the clip reached frame 30 and began before it: a tick that moved by
    // one frame reports exactly 30; a tick late on a loaded machine reports how far it moved.
    expect(report.frame).toBeGreaterThanOrEqual(30);
    expect((report.frame ?? 0) - (report.gap ?? 0)).toBeLessThan(30);
  });

  it('huge frames, lengths, offsets and rates no longer make it refuse the schedule', { timeout: 30000 }, async () => {
    const base = oneClipShow(9);
    const far = { startFrame: 1e19, durationFrames: 1e300 };
    const huge = {
      ...base,
      fps: 1e18,
      folders: [{ ...base.folders[0], offsetFrames: 1e19 }],
      cues: {
        ...base.cues,
        hold: cue('hold', '/composition/layers/2/clips/1/connect', { mode: 'hold' }),
        column: cue('column', '/composition/columns/2/connect'),
      },
      clips: {
        at30: { ...base.clips.at30, ...far },
        held: clip('held', 'hold', 'f', 'V1', 0, 0, far),
        followed: clip('followed', 'column', 'f', 'V1', 0, 0, {
          ...far,
          follow: true,
          followClips: [{ layer: 1, secs: 1e300 }],
        }),
      },
    };
    const page = await attachPage(() => huge);
    expect(await page.push.pushNative()).not.toBeNull();
    expect(page.push.on).toBe(true);
  });

  it('a push the compiler fails on clears the closed show from it', { timeout: 30000 }, async () => {
    const { port, arrivals } = await listen();
    let state: PushSource = oneClipShow(port);
    const page = await attachPage(() => state);
    await page.bridge.tcSetFps(30);
    await page.bridge.tcSeek(0, { scrub: false });
    expect(await page.push.pushNative()).not.toBeNull();

    // The next show holds a clip nothing can read.
    const unreadable = { ...state.clips.at30 };
    Object.defineProperty(unreadable, 'startFrame', {
      enumerable: true,
      get: () => {
        throw new TypeError('unreadable start frame');
      },
    });
    state = { ...state, clips: { at30: unreadable } };
    expect(await page.push.pushNative()).toBeNull();
    expect(page.push.on).toBe(false);

    await page.bridge.tcStart();
    await until(() => page.clockFrame() >= 60, 10000);
    await page.bridge.tcStop();
    expect(page.clockFrame()).toBeGreaterThanOrEqual(60);
    expect(arrivals).toEqual([]);
    expect(page.reports.filter((r) => (r.ids ?? []).length > 0)).toEqual([]);
  });
});
