// The page's own LTC decoder in Chromium, without a back end: the capture is Chromium's fake
// device playing a WAV of libltc's timecode (tests/fixtures/ltc-25.wav, 00:24:10:00 on at 25 fps)
// on the second channel of two, the first silent. A second Chromium has no capture permission.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { buildTestPage, launchChromium, openPage, until } from './harness.mjs';

const ROOT = fileURLToPath(new URL('../tests/ltc-page/', import.meta.url));
const LTC = fileURLToPath(new URL('../tests/fixtures/ltc-25.wav', import.meta.url));
const FAKE_DEVICE = '--use-fake-device-for-media-stream';

let testPage;
let granted;
let denied;
let folder;

before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'orv-ltc-capture-'));
  const capture = join(folder, 'ltc-on-2.wav');
  // Channel 1 silent, channel 2 the timecode.
  execFileSync('sox', [LTC, capture, 'remix', '0', '1']);
  testPage = await buildTestPage(ROOT);
  granted = await launchChromium([FAKE_DEVICE, '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${capture}`]);
  denied = await launchChromium([FAKE_DEVICE]);
});

after(async () => {
  await granted?.close();
  await denied?.close();
  await testPage?.close();
  await rm(folder, { recursive: true, force: true });
});

// No mock host: the page runs as in a plain browser, without the back end.
const open = (browser) => openPage(browser, testPage.origin, '/', null);
const start = (page, options, decoderOnly = false) =>
  page.evaluate(([o, d]) => window.__ltc.start(o, d), [options, decoderOnly]);
const records = (page) => page.evaluate(() => window.__ltc.records.splice(0));
const liveTracks = (page) => page.evaluate(() => window.__ltc.liveTracks());
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));

describe('page LTC decoder with capture', () => {
  it('locks on the timecode channel and reports its labels, nothing on the silent one', async () => {
    const { page, close } = await open(granted);
    try {
      const silent = await start(page, { fps: 25, channel: 1 });
      assert.equal(silent.ok, true, silent.error);
      const { sampleRate } = silent.result;
      assert.deepEqual(silent.result, { source: 'web', nativeError: null, device: '', channel: 1, channels: 2, sampleRate });
      await pause(1200);
      assert.deepEqual(await records(page), []);

      const started = await start(page, { fps: 25, channel: 2 });
      assert.equal(started.ok, true, started.error);
      assert.equal(started.result.channel, 2);
      const frames = await until(async () => {
        const seen = await page.evaluate(() => window.__ltc.records.filter((r) => r.locked));
        return seen.length >= 10 && seen;
      });
      // The file loops, so any label of its second may come; each is whole and consistent.
      for (const frame of frames) {
        assert.match(frame.tc, /^00:24:10:(0\d|1\d|2[0-4])$/);
        assert.equal(frame.rawFrames, 36250 + frame.f);
        assert.equal(frame.fps, 25);
        assert.equal(frame.drop, false);
        assert.ok(frame.pos >= frame.rawFrames + 1 && frame.pos < frame.rawFrames + 3, `${frame.tc} at ${frame.pos}`);
      }
      await page.evaluate(() => window.__ltc.stop());
      assert.equal(await liveTracks(page), 0);
    } finally {
      await close();
    }
  });

  it('channel 3 of a two-channel capture fails naming both, and keeps no capture', async () => {
    const { page, close } = await open(granted);
    try {
      const failed = await start(page, { fps: 25, channel: 3 });
      assert.deepEqual(failed, {
        ok: false,
        error: 'This input exposes only 2 channels to the WebView — channel 3 is not available',
      });
      assert.equal(await page.evaluate(() => window.__ltc.captures), 1);
      assert.equal(await liveTracks(page), 0);
    } finally {
      await close();
    }
  });

  it('a stop while the capture opens ends the start with "cancelled" and no capture running', async () => {
    const { page, close } = await open(granted);
    try {
      const outcome = await page.evaluate(() => {
        window.__ltc.onCapture = () => window.__ltc.stop();
        return window.__ltc.start({ fps: 25, channel: 2 });
      });
      assert.deepEqual(outcome, { ok: false, error: 'cancelled' });
      assert.equal(await page.evaluate(() => window.__ltc.captures), 1);
      assert.equal(await liveTracks(page), 0);
      await pause(500);
      assert.deepEqual(await records(page), []);
    } finally {
      await close();
    }
  });
});

describe('page LTC decoder without capture permission', () => {
  it("fails with the page decoder's own error alone", async () => {
    const { page, close } = await open(denied);
    try {
      const direct = await start(page, { fps: 25 }, true);
      assert.equal(direct.ok, false);
      assert.equal(typeof direct.error, 'string');
      assert.ok(direct.error.length > 0);
      const viaSource = await start(page, { fps: 25 });
      assert.deepEqual(viaSource, direct);
      assert.equal(await liveTracks(page), 0);
    } finally {
      await close();
    }
  });
});
