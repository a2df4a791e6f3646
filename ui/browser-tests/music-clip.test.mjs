// Music clips of library songs in the real main page with the mock host: the waveform's detail
// reads start only once the zoom makes the overview too coarse, a song the back end does not hold
// is decoded in the page, note flags open the notes without dragging the clip, and golden
// screenshots of a music clip with note flags at three zooms. The mock back end answers `audio_wave` with a made-up
// waveform of the range and column count asked, so overview and detail draw the same song.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { callsOf, expectGolden, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const VIEWPORT = { width: 1600, height: 900 };
const SONG_SECONDS = 20;

/** Runs after the mock host is installed: `audio_wave` gets bytes of a steady made-up song. */
function fakeWave() {
  const host = window.__orvTestHost;
  const invoke = host.invoke.bind(host);
  host.invoke = (cmd, args = {}) => {
    if (cmd !== 'audio_wave') return invoke(cmd, args);
    invoke(cmd, args);
    const { t0, t1, cols } = args;
    const bytes = [];
    for (let i = 0; i < cols; i += 1) {
      const t = t0 + ((i + 0.5) * (t1 - t0)) / cols;
      const a = 0.15 + 0.7 * Math.abs(Math.sin(t * 1.3)) * (0.6 + 0.4 * Math.abs(Math.sin(t * 31)));
      bytes.push(Math.round(-a * 127) & 0xff, Math.round(a * 0.9 * 127), Math.round(a * 0.45 * 255));
    }
    return Promise.resolve(bytes);
  };
}

async function openWithSong() {
  const opened = await env.open('/?debug', {}, { viewport: VIEWPORT, beforeLoad: (page) => page.addInitScript(fakeWave) });
  const { page } = opened;
  await page.waitForSelector('[data-testid=timeline-content]');
  await page.evaluate(() => document.fonts.ready);
  await inStore(
    page,
    (useStore, seconds) => {
      const s = useStore.getState();
      const peaks = Array.from({ length: 1600 }, (_, i) => Math.round(Math.abs(Math.sin(i / 40)) * 1000) / 1000);
      const dataUrl = '@@AUDIO:0000000000000abc-1000000@@';
      const id = s.addMusic({ name: 'Anthem', duration: seconds, size: 1000000, peaks, dataUrl });
      useStore.getState().setMusicNotes(id, [
        { id: 'b1', t: 1, text: 'Intro', children: [{ id: 'i1', t: 2.5, text: 'Kick' }] },
        { id: 'b2', t: 6, text: 'Verse', children: [{ id: 'i2', t: 6.4, text: 'Lights' }] },
        { id: 'b3', t: 12, text: 'Chorus', children: [] },
      ]);
      const folder = useStore.getState().folders.find((f) => f.id === useStore.getState().activeFolderId);
      const lane = folder.tracks.find((t) => t.kind === 'audio');
      useStore.getState().placeMusicClip({ musicId: id }, lane.id, 15);
      useStore.getState().selectClip(null);
    },
    SONG_SECONDS,
  );
  return opened;
}

const waveCalls = async (page) => (await callsOf(page)).filter((c) => c.cmd === 'audio_wave').map((c) => c.args);

async function zoomTo(page, zoom) {
  await inStore(page, (useStore, z) => {
    // Lanes low enough that the audio lane, the last one, shows in full without scrolling.
    useStore.getState().setTrackHeight(52);
    useStore.getState().setZoom(z);
  }, zoom);
  await page.$eval('[data-testid=timeline-scroll]', (el) => {
    el.scrollLeft = 0;
    el.scrollTop = 0;
  });
}

describe('music clip', { timeout: 360000 }, () => {
  it('asks audio_wave for detail only once a second spans more than about 267 px', async () => {
    const { page, errors, close } = await openWithSong();
    try {
      const fps = await inStore(page, (useStore) => useStore.getState().fps);
      await zoomTo(page, 4);
      const [overview] = await until(async () => {
        const calls = await waveCalls(page);
        return calls.length > 0 ? calls : null;
      });
      assert.deepEqual(overview, { id: '0000000000000abc-1000000', t0: 0, t1: SONG_SECONDS, cols: SONG_SECONDS * 200 });
      // Just under the threshold, then at it: the overview alone.
      for (const pixelsPerSecond of [160, 266]) {
        await zoomTo(page, pixelsPerSecond / fps);
        await new Promise((ok) => setTimeout(ok, 250));
      }
      assert.equal((await waveCalls(page)).length, 1);
      await page.waitForSelector('[data-testid=music-wave-canvas][data-source=overview]');

      await zoomTo(page, 300 / fps);
      const detail = await until(async () => (await waveCalls(page))[1]);
      const canvas = await page.locator('[data-testid=music-wave-canvas]').boundingBox();
      // One column a device pixel over the window, starting at the clip's own start (offset 0).
      assert.equal(detail.cols, Math.round(canvas.width));
      assert.ok(Math.abs(detail.t0) < 1e-9, String(detail.t0));
      assert.ok(Math.abs(detail.t1 - canvas.width / 300) < 1e-6, String(detail.t1));
      await page.waitForSelector('[data-testid=music-wave-canvas][data-source=detail]');
      assert.equal((await waveCalls(page)).length, 2);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('draws an Ogg song that lives in the page from its own decoded overview', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'orv-wave-'));
    try {
      const ogg = join(dir, 'tone.ogg');
      execFileSync('sox', ['-n', '-r', '44100', '-c', '2', ogg, 'synth', '3', 'sine', '300']);
      const dataUrl = `data:audio/ogg;base64,${readFileSync(ogg).toString('base64')}`;
      const options = { viewport: VIEWPORT, beforeLoad: (p) => p.addInitScript(fakeWave) };
      const { page, errors, close } = await env.open('/?debug', {}, options);
      try {
        await page.waitForSelector('[data-testid=timeline-content]');
        await inStore(
          page,
          (useStore, url) => {
            const id = useStore.getState().addMusic({ name: 'Tone', duration: 3, peaks: [], dataUrl: url });
            const folder = useStore.getState().folders.find((f) => f.id === useStore.getState().activeFolderId);
            useStore.getState().placeMusicClip({ musicId: id }, folder.tracks.find((t) => t.kind === 'audio').id, 0);
          },
          dataUrl,
        );
        await zoomTo(page, 4);
        await page.waitForSelector('[data-testid=music-wave-canvas][data-source=overview]');
        // A steady tone: the middle column of the canvas is drawn from well above to well below the centre line.
        const drawn = await page.$eval('[data-testid=music-wave-canvas]', (canvas) => {
          const g = canvas.getContext('2d');
          const column = g.getImageData(Math.floor(canvas.width / 2), 0, 1, canvas.height).data;
          let lit = 0;
          for (let i = 3; i < column.length; i += 4) if (column[i] > 0) lit += 1;
          return lit / canvas.height;
        });
        assert.ok(drawn > 0.6, String(drawn));
        assert.deepEqual(await waveCalls(page), []);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('opens the song notes from a flag without moving the clip', async () => {
    const { page, errors, close } = await openWithSong();
    try {
      await zoomTo(page, 4);
      const flag = page.locator('[data-testid=note-flag]', { hasText: 'Verse' }).first();
      await flag.waitFor();
      const before = await inStore(page, (useStore) => Object.values(useStore.getState().clips).map((c) => c.startFrame));
      const box = await flag.boundingBox();
      await page.mouse.move(box.x + 4, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + 60, box.y + box.height / 2, { steps: 5 });
      await page.mouse.up();
      const after = await inStore(page, (useStore) => ({
        starts: Object.values(useStore.getState().clips).map((c) => c.startFrame),
        notesFor: useStore.getState().musicNotesFor,
        songId: useStore.getState().musicLibrary[0].id,
      }));
      assert.deepEqual(after.starts, before);
      await flag.click();
      const open = await inStore(page, (useStore) => useStore.getState().musicNotesFor);
      assert.equal(open, after.songId);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // The first run (or ORV_UPDATE_GOLDEN=1) writes them; later runs compare with a small tolerance.
  // At zoom 1 the flags crowd into "•", at 4 they carry their texts, at 12 the detail is drawn.
  for (const zoom of [1, 4, 12]) {
    it(`matches the golden screenshot of a music clip with notes at zoom ${zoom}`, async () => {
      const { page, errors, close } = await openWithSong();
      try {
        await zoomTo(page, zoom);
        const source = zoom * 30 > 267 ? 'detail' : 'overview';
        await page.waitForSelector(`[data-testid=music-wave-canvas][data-source=${source}]`);
        await new Promise((ok) => setTimeout(ok, 300));
        const clip = await page.locator('[data-testid=clip]').boundingBox();
        const view = await page.locator('[data-testid=timeline-scroll]').boundingBox();
        const right = Math.min(view.x + view.width, clip.x + clip.width + 10);
        const area = { x: clip.x - 10, y: clip.y - 6, width: right - clip.x + 10, height: clip.height + 12 };
        const shot = await page.screenshot({ clip: area });
        await expectGolden(page, `music-clip-zoom-${zoom}.png`, shot);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});
