// Music playback in Chromium with autoplay allowed and the mock host: a WAV clip made with sox
// plays under a clock that stands in for the back end's (it answers tc_start, tc_stop and
// tc_seek and sends "timecode-tick"), and the audio element follows it through a seek.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium, openPage, serveDist, until } from './harness.mjs';

const FPS = 30;
const SONG_SECONDS = 30;

let server;
let browser;
let wavBase64;

before(async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orv-music-'));
  try {
    const wav = join(dir, 'tone.wav');
    execFileSync('sox', ['-n', '-r', '22050', '-c', '1', '-b', '16', wav, 'synth', String(SONG_SECONDS), 'sine', '440']);
    wavBase64 = readFileSync(wav).toString('base64');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  server = await serveDist();
  // The harness's launch keeps Chromium's autoplay rule; this one lets media start unprompted,
  // like the desktop window does.
  browser = await launchChromium(['--autoplay-policy=no-user-gesture-required']);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/**
 * Runs in the page before its scripts: wraps the mock host so that the clock commands move a
 * clock of `fps` frames per second, which sends its whole frame every 16 ms while it runs, as
 * the back end does. `window.__clockAt()` is the clock's exact position in seconds.
 */
function installClock(fps) {
  const clock = { running: false, base: 0, since: 0 };
  const position = () => clock.base + (clock.running ? (performance.now() - clock.since) / 1000 : 0);
  window.__clockAt = position;
  setInterval(() => {
    if (clock.running) window.__emit?.('timecode-tick', { total_frames: Math.floor(position() * fps) });
  }, 16);
  const wrap = (host) => {
    const invoke = host.invoke.bind(host);
    host.invoke = (cmd, args = {}) => {
      if (cmd === 'tc_start' && !clock.running) {
        clock.running = true;
        clock.since = performance.now();
      } else if (cmd === 'tc_stop' && clock.running) {
        clock.base = position();
        clock.running = false;
      } else if (cmd === 'tc_seek') {
        clock.base = Number(args.frame) / fps;
        clock.since = performance.now();
      }
      return invoke(cmd, args);
    };
    return host;
  };
  // The harness installs its host first; a later one is wrapped as it arrives.
  let host = window.__orvTestHost ? wrap(window.__orvTestHost) : undefined;
  Object.defineProperty(window, '__orvTestHost', {
    configurable: true,
    get: () => host,
    set: (value) => {
      host = value ? wrap(value) : value;
    },
  });
}

async function openWithSong() {
  // The mock host is a back end, whose player would play the song: the page's own element
  // engine, the one tested here, is asked for by its storage key.
  const beforeLoad = async (page) => {
    await page.addInitScript(() => localStorage.setItem('orvl.musicElements', '1'));
    await page.addInitScript(installClock, FPS);
  };
  const opened = await openPage(browser, server.origin, '/?debug', {}, { beforeLoad });
  const { page } = opened;
  await page.waitForSelector('[data-testid=app]');
  await until(() => page.evaluate(() => !!window.__ORVL__?.useStore?.getState()._transport && !!window.__ORVL__.music));
  await page.evaluate(
    ([b64, seconds]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
      const store = window.__ORVL__.useStore;
      const state = store.getState();
      const folder = state.folders.find((f) => f.id === state.activeFolderId);
      const lane = folder.tracks.find((track) => track.kind === 'audio');
      state.placeMusicClip({ name: 'tone', duration: seconds, url, peaks: [] }, lane.id, 0);
    },
    [wavBase64, SONG_SECONDS],
  );
  await until(() => page.evaluate(() => window.__ORVL__.music().some((m) => m.dur !== null)));
  return opened;
}

const sample = (page) =>
  page.evaluate(() => {
    const [music] = window.__ORVL__.music();
    return { t: music.t, paused: music.paused, clock: window.__clockAt() };
  });

describe('music playback', { timeout: 180000 }, () => {
  it('plays with the clock and follows a seek within 400 ms', async () => {
    const { page, errors, close } = await openWithSong();
    try {
      await page.evaluate(() => window.__ORVL__.useStore.getState()._transport.playFolder(window.__ORVL__.useStore.getState().activeFolderId));
      await until(async () => !(await sample(page)).paused);
      await page.waitForTimeout(1000);
      const steady = await sample(page);
      assert.ok(Math.abs(steady.t - steady.clock) < 0.25, `playing: element ${steady.t} s, clock ${steady.clock} s`);

      for (const target of [12, 4]) {
        // Read exactly 400 ms after the seek, in the page, so no round trip stretches the time.
        const after = await page.evaluate(async (frame) => {
          const at = performance.now();
          void window.__ORVL__.useStore.getState()._transport.seek(frame);
          await new Promise((ok) => setTimeout(ok, 400 - (performance.now() - at)));
          const [music] = window.__ORVL__.music();
          return { t: music.t, paused: music.paused, clock: window.__clockAt() };
        }, target * FPS);
        assert.equal(after.paused, false);
        assert.ok(Math.abs(after.t - after.clock) <= 0.08, `after a seek to ${target} s: element ${after.t} s, clock ${after.clock} s`);
      }

      const events = await page.evaluate(() => window.__ORVL__.musicEv());
      assert.ok(events.some(([, , name]) => name === 'new'));
      assert.ok(events.some(([, , name]) => name === 'seeking'));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('parks the song at the playhead while stopped', async () => {
    const { page, errors, close } = await openWithSong();
    try {
      for (const seconds of [3, 7.5, 20]) {
        await page.evaluate((frame) => window.__ORVL__.useStore.getState()._transport.seek(frame), seconds * FPS);
        await until(async () => Math.abs((await sample(page)).t - seconds) <= 0.06, { timeout: 2000 });
        assert.equal((await sample(page)).paused, true);
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
