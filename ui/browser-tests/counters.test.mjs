// The counters bar in the composed main window, on Chromium with the mock host: it shows the
// store's position, next cue and LTC state, and its size control scales the counters within
// 60 to 300 percent.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { useDistAndBrowser, until } from './harness.mjs';

const RESULTS = fileURLToPath(new URL('../test-results', import.meta.url));

const env = useDistAndBrowser();

const text = (page, testid) => page.$eval(`[data-testid=${testid}]`, (el) => el.textContent);
const fontPx = (page, testid) =>
  page.$eval(`[data-testid=${testid}]`, (el) => parseFloat(getComputedStyle(el).fontSize));

async function openApp(beforeLoad) {
  const opened = await env.open('/?debug', {}, { viewport: { width: 1600, height: 1000 }, beforeLoad });
  await opened.page.waitForSelector('[data-testid=counters-bar]');
  return opened;
}

/**
 * Clicks the element `times` times, finding it anew each time: a size change moves the bar's
 * parts, and a bar wider than its column scrolls them sideways.
 */
async function click(page, testid, times = 1) {
  for (let i = 0; i < times; i += 1) {
    const element = await page.$(`[data-testid=${testid}]`);
    await element.scrollIntoViewIfNeeded();
    const box = await element.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  }
}

describe('counters bar', { timeout: 180000 }, () => {
  it('shows the position, the next cue and the LTC state, and nudges through the transport', async () => {
    const { page, errors, close } = await openApp();
    try {
      await page.evaluate(() => {
        const store = window.__ORVL__.useStore;
        const state = store.getState();
        const track = state.folders[0].tracks.find((t) => t.kind === 'video').id;
        for (const [name, frame] of [
          ['Intro', 0],
          ['Drop', 90],
        ]) {
          const cue = store.getState().addCue({});
          store.getState().updateCue(cue, { name });
          store.getState().placeClip(cue, track, frame);
        }
        store.setState({ currentFrame: 0 });
      });
      assert.equal(await text(page, 'counter-current'), '00:00:00:00');
      assert.equal(await text(page, 'counter-next'), '-00:00:03:00');
      assert.equal(await text(page, 'counter-next-name'), 'Drop');
      assert.equal(await page.$eval('[data-testid=counter-ltc]', (el) => el.dataset.state), 'off');

      // The nudge buttons go through the transport: one second on from the folder's playhead.
      await click(page, 'counter-nudge-1');
      await until(async () => (await text(page, 'counter-current')) === '00:00:01:00');
      assert.equal(await text(page, 'counter-next'), '-00:00:02:00');

      // LTC read and waiting, its folder playing at frame 95: past the last cue.
      await page.evaluate(() =>
        window.__ORVL__.useStore.setState((s) => ({
          playingFolderId: s.activeFolderId,
          currentFrame: 95,
          ltc: { ...s.ltc, reading: true, locked: false, delayMs: 40 },
        })),
      );
      await until(async () => (await text(page, 'counter-current')) === '00:00:03:05');
      assert.equal(await text(page, 'counter-next'), '—:—:—:—');
      assert.equal(await page.$eval('[data-testid=counter-ltc]', (el) => el.dataset.state), 'waiting');
      assert.equal(await text(page, 'counter-remaining'), '00:00:02:25');
      assert.match(await text(page, 'counter-ltc-delay'), /40/);

      mkdirSync(RESULTS, { recursive: true });
      await (await page.$('[data-testid=counters-bar]')).screenshot({ path: join(RESULTS, 'counters-bar.png') });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('scales the counters with its size control and stops at 60 and 300 percent', async () => {
    const { page, errors, close } = await openApp();
    try {
      assert.equal(await text(page, 'counter-size-value'), '100%');
      assert.equal(await fontPx(page, 'counter-current'), 22);

      await click(page, 'counter-size-up');
      await until(async () => (await text(page, 'counter-size-value')) === '115%');
      assert.ok(Math.abs((await fontPx(page, 'counter-current')) - 22 * 1.15) < 0.05);

      await click(page, 'counter-size-down', 6);
      await until(async () => (await text(page, 'counter-size-value')) === '60%');
      assert.ok(Math.abs((await fontPx(page, 'counter-current')) - 22 * 0.6) < 0.05);

      await click(page, 'counter-size-up', 20);
      await until(async () => (await text(page, 'counter-size-value')) === '300%');
      assert.equal(await fontPx(page, 'counter-current'), 66);
      assert.equal(await fontPx(page, 'counter-remaining'), 54);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // A tick of the clock changes three timecodes (and sometimes the next cue's name): it renders
  // those and not the rest of the bar, its captions, LTC badge, nudge and size buttons.
  it('renders only the ticking timecodes on a tick of the clock', async () => {
    const { page, errors, close } = await openApp((p) => p.addInitScript(() => window.localStorage.setItem('orvl.rdt', '1')));
    try {
      const rendered = await page.evaluate(async () => {
        const useStore = window.__ORVL__.useStore;
        const s = useStore.getState();
        const lane = s.folders.find((f) => f.id === s.activeFolderId).tracks.find((t) => t.kind !== 'audio');
        const cueId = s.addCue({ name: 'Every second', durationFrames: 10 });
        for (let i = 1; i <= 4; i += 1) useStore.getState().placeClip(cueId, lane.id, i * 30);
        useStore.getState().selectClip(null);
        await s._transport.playFrom(s.activeFolderId, 0);
        await new Promise((ok) => setTimeout(ok, 200));
        window.__rdt.by = {};
        for (let frame = 1; frame <= 60; frame += 1) {
          await new Promise((ok) => setTimeout(ok, 1000 / 30));
          window.__emit('timecode-tick', { total_frames: frame });
        }
        await new Promise((ok) => setTimeout(ok, 100));
        return { by: { ...window.__rdt.by }, frame: useStore.getState().currentFrame };
      });
      assert.ok(rendered.frame >= 50, `the clock reached frame ${rendered.frame}`);
      assert.equal(rendered.by.CountersBar ?? 0, 0, JSON.stringify(rendered.by));
      assert.equal(rendered.by.CounterBox ?? 0, 0, JSON.stringify(rendered.by));
      assert.ok((rendered.by.Timecode ?? 0) >= 3 * 50, JSON.stringify(rendered.by));
      assert.equal(await text(page, 'counter-current'), '00:00:02:00');
      assert.equal(await text(page, 'counter-next-name'), 'Every second');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
