import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, inStore, until, useDistAndBrowser } from './harness.mjs';
import { installRestProbe, readRestProbe, restSummary, untilRest } from './rest-probe.mjs';

const env = useDistAndBrowser();

// The main page with the probe installed before its scripts, booted.
async function openAtRest() {
  const opened = await env.open('/?debug', {}, {
    viewport: { width: 1600, height: 1000 },
    beforeLoad: (page) => page.addInitScript(installRestProbe),
  });
  await opened.page.waitForSelector('[data-testid=timeline-content]');
  await until(async () => (await callsOf(opened.page)).some((call) => call.cmd === 'set_ui_strings'), { timeout: 30000 });
  return opened;
}

// Comes to rest, then stays there for another three seconds: anything redrawn on a period of
// up to that long shows.
async function assertStaysAtRest(page) {
  const read = () => page.evaluate(readRestProbe);
  assert.equal(restSummary(await untilRest(read)), '', 'the page never came to rest');
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.equal(restSummary(await read()), '', 'the page drew while nothing changed');
}

describe('the main page at rest', { timeout: 540000 }, () => {
  it('draws nothing in a new show: no animation frame, canvas drawing, document change or running animation', async () => {
    const { page, errors, close } = await openAtRest();
    try {
      await assertStaysAtRest(page);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('comes back to rest after a show played and stopped', async () => {
    const { page, errors, close } = await openAtRest();
    try {
      await inStore(page, (useStore) => {
        const s = useStore.getState();
        const lane = s.folders.find((f) => f.id === s.activeFolderId).tracks.find((t) => t.kind === 'video');
        const cue = s.addCue({ name: 'Flash', durationFrames: 30 });
        for (let i = 0; i < 20; i += 1) useStore.getState().placeClip(cue, lane.id, i * 40);
      });
      await page.evaluate(async () => {
        const s = window.__ORVL__.useStore.getState();
        await s._transport.playFrom(s.activeFolderId, 0);
      });
      // A second of the clock, as the back end ticks it.
      for (let frame = 1; frame <= 30; frame += 1) {
        await page.evaluate((at) => window.__emit('timecode-tick', { total_frames: at }), frame);
      }
      // The playhead ran its frame loop meanwhile.
      assert.ok((await page.evaluate(readRestProbe)).frames.length > 0);
      await page.evaluate(() => window.__ORVL__.useStore.getState()._transport.stop());
      await assertStaysAtRest(page);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
