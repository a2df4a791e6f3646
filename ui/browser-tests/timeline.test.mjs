// The timeline in the real main page with the mock host: lane menu, marquee, cue, song and
// audio-file drops, the follow during playback, lean mode with its press hand-off, golden
// screenshots, overlap markers through scrolls and zooms, and the re-render counter during
// playback. Gestures go through page.mouse.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { expectGolden, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const VIEWPORT = { width: 1600, height: 900 };

// The back end's audio store as far as an import needs it; no analysis, so the page decodes.
const AUDIO_HOST = { replies: { audio_begin: 'up-1', audio_chunk: null, audio_end: '00000000000000aa-100', audio_analyze: null } };

async function openTimeline(host = {}, beforeLoad) {
  const opened = await env.open('/?debug', host, { viewport: VIEWPORT, beforeLoad });
  await opened.page.waitForSelector('[data-testid=timeline-content]');
  return opened;
}

/** Lane ids top to bottom and the content column's client box. */
async function layout(page) {
  const lanes = await inStore(page, (useStore) => {
    const s = useStore.getState();
    const folder = s.folders.find((f) => f.id === s.activeFolderId);
    return folder.tracks.map((t) => ({ id: t.id, kind: t.kind }));
  });
  const box = await page.locator('[data-testid=timeline-content]').boundingBox();
  const height = await inStore(page, (useStore) => useStore.getState().trackHeight);
  const zoom = await inStore(page, (useStore) => useStore.getState().zoom);
  /** Client point of a frame in a lane (by index), `dy` pixels below the lane's middle. */
  const at = (frame, lane, dy = 0) => ({ x: box.x + frame * zoom, y: box.y + lane * height + height / 2 + dy });
  return { lanes, box, height, zoom, at };
}

/** Cues placed as clips: [{ name, lane (index), start, length }] → clip ids. */
const seed = (page, clips) =>
  inStore(
    page,
    (useStore, list) => {
      const s = useStore.getState();
      const folder = s.folders.find((f) => f.id === s.activeFolderId);
      return list.map((c, i) => {
        const cueId = useStore.getState().addCue({ name: c.name ?? `Cue ${i + 1}`, durationFrames: c.length ?? 30, color: c.color ?? '#3aa876' });
        return useStore.getState().placeClip(cueId, folder.tracks[c.lane ?? 0].id, c.start);
      });
    },
    clips,
  );

const clipsNow = (page) =>
  inStore(page, (useStore) =>
    Object.values(useStore.getState().clips)
      .map((c) => ({ id: c.id, cueId: c.cueId, track: c.track, start: c.startFrame, length: c.durationFrames, isMusic: c.isMusic, name: c.name }))
      .sort((a, b) => a.start - b.start),
  );

describe('timeline', { timeout: 360000 }, () => {
  it('"Add cue here" at 00:00:02:00 puts a clip at 2 × fps, and one Ctrl+Z removes it', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      const fps = await inStore(page, (useStore) => useStore.getState().fps);
      const { at } = await layout(page);
      const p = at(2 * fps, 0);
      await page.mouse.click(p.x + 1, p.y, { button: 'right' });
      const item = page.locator('[data-testid=tl-menu-add-cue]');
      assert.equal((await item.textContent()).trim(), 'Add cue here (00:00:02:00)');
      await item.click();
      const [clip] = await clipsNow(page);
      assert.equal(clip.start, 2 * fps);
      assert.deepEqual(await inStore(page, (useStore) => useStore.getState().selectedClipIds), [clip.id]);

      await page.keyboard.press('Control+z');
      await until(async () => (await clipsNow(page)).length === 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('selects the clips a marquee meets and clears on a click in free space', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      const [a, b] = await seed(page, [
        { start: 10, lane: 0, length: 10 },
        { start: 40, lane: 0, length: 10 },
        { start: 200, lane: 0, length: 10 },
        { start: 30, lane: 2, length: 10 },
      ]);
      const { at } = await layout(page);
      const from = at(4, 0, -20);
      const to = at(60, 1);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 6 });
      await page.waitForSelector('[data-testid=timeline-marquee]');
      await page.mouse.up();
      assert.deepEqual((await inStore(page, (useStore) => useStore.getState().selectedClipIds)).sort(), [a, b].sort());
      assert.equal(await page.locator('[data-testid=timeline-marquee]').count(), 0);

      // Escape abandons a marquee and leaves the selection as it was.
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(at(220, 1).x, to.y, { steps: 6 });
      await page.waitForSelector('[data-testid=timeline-marquee]');
      await page.keyboard.press('Escape');
      await page.mouse.up();
      assert.equal(await page.locator('[data-testid=timeline-marquee]').count(), 0);
      assert.deepEqual((await inStore(page, (useStore) => useStore.getState().selectedClipIds)).sort(), [a, b].sort());

      const empty = at(120, 1);
      await page.mouse.click(empty.x, empty.y);
      assert.deepEqual(await inStore(page, (useStore) => useStore.getState().selectedClipIds), []);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  /** Drags `item` from the cue list's slot to client point `to` and drops it there. */
  async function dragTo(page, item, to) {
    const source = await page.locator('[data-testid=slot-cue-list]').boundingBox();
    const start = { x: source.x + 20, y: source.y + 20 };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.evaluate(([x, y, it]) => window.__ORVL__.pointer.startDrag({ clientX: x, clientY: y, preventDefault() {} }, it), [start.x, start.y, item]);
    await page.mouse.move(to.x, to.y, { steps: 8 });
    await page.mouse.up();
  }

  it('lands three dragged cues back to back; a song on a video lane and a cue on an audio lane do nothing', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      const cueIds = await inStore(page, (useStore) =>
        [20, 30, 40].map((durationFrames, i) => useStore.getState().addCue({ name: `C${i}`, durationFrames })),
      );
      const { lanes, at } = await layout(page);
      const audio = lanes.findIndex((l) => l.kind === 'audio');
      await dragTo(page, { kind: 'cue', cueId: cueIds[0], cueIds, name: '3 cues' }, at(100, 1));
      const placed = await clipsNow(page);
      assert.deepEqual(
        placed.map((c) => [c.cueId, c.start, c.length, c.track]),
        [
          [cueIds[0], 100, 20, lanes[1].id],
          [cueIds[1], 120, 30, lanes[1].id],
          [cueIds[2], 150, 40, lanes[1].id],
        ],
      );

      const musicId = await inStore(page, (useStore) => useStore.getState().addMusic({ name: 'Song', duration: 2 }));
      await dragTo(page, { kind: 'music', musicId, name: 'Song', duration: 2 }, at(300, 0));
      await dragTo(page, { kind: 'cue', cueId: cueIds[0], cueIds: null, name: 'C0' }, at(300, audio));
      assert.equal((await clipsNow(page)).length, 3);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('turns a WAV dropped from the desktop into a song and a clip of round(duration × fps) frames', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'orv-tl-'));
    try {
      const wav = join(dir, 'tone.wav');
      execFileSync('sox', ['-n', '-r', '44100', '-c', '1', '-b', '16', wav, 'synth', '1.37', 'sine', '440']);
      const bytes = readFileSync(wav).toString('base64');
      const { page, errors, close } = await openTimeline(AUDIO_HOST);
      try {
        const { lanes, at } = await layout(page);
        const audio = lanes.findIndex((l) => l.kind === 'audio');
        const p = at(50, audio);
        await page.evaluate(
          ([b64, x, y]) => {
            const raw = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
            const data = new DataTransfer();
            data.items.add(new File([raw], 'tone.wav', { type: 'audio/wav' }));
            const target = document.elementFromPoint(x, y);
            for (const type of ['dragenter', 'dragover', 'drop']) {
              target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: data }));
            }
          },
          [bytes, p.x, p.y],
        );
        const fps = await inStore(page, (useStore) => useStore.getState().fps);
        const [clip] = await until(async () => {
          const now = await clipsNow(page);
          return now.length === 1 ? now : null;
        });
        const songs = await inStore(page, (useStore) => useStore.getState().musicLibrary.map((s) => ({ id: s.id, name: s.name, duration: s.duration })));
        assert.equal(songs.length, 1);
        assert.equal(songs[0].name, 'tone');
        assert.ok(Math.abs(songs[0].duration - 1.37) < 0.01, String(songs[0].duration));
        assert.equal(clip.isMusic, true);
        assert.equal(clip.track, lanes[audio].id);
        assert.equal(clip.start, 50);
        assert.equal(clip.length, Math.round(songs[0].duration * fps));
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('centres an off-screen playhead on a Ctrl+wheel zoom and then keeps it in place', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      await inStore(page, (useStore) => useStore.getState()._transport.seek(500));
      const scrollBox = await page.locator('[data-testid=timeline-scroll]').boundingBox();
      const labels = await page.locator('.tl-labels').boundingBox();
      const playheadX = async () => (await page.locator('[data-testid=timeline-playhead]').boundingBox()).x;
      // The seek brought the playhead into sight; a hand scroll back to the start leaves it out.
      await page.$eval('[data-testid=timeline-scroll]', (el) => (el.scrollLeft = 0));
      await until(async () => (await playheadX()) > scrollBox.x + scrollBox.width);

      await page.mouse.move(scrollBox.x + 400, scrollBox.y + 100);
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, -100);
      await until(async () => (await inStore(page, (useStore) => useStore.getState().zoom)) > 4);
      const middle = labels.x + labels.width + (scrollBox.width - labels.width) / 2;
      await until(async () => Math.abs((await playheadX()) - middle) < 3);

      const before = await playheadX();
      const zoomBefore = await inStore(page, (useStore) => useStore.getState().zoom);
      await page.mouse.wheel(0, 100);
      await until(async () => (await inStore(page, (useStore) => useStore.getState().zoom)) < zoomBefore);
      await page.keyboard.up('Control');
      await new Promise((ok) => setTimeout(ok, 100));
      assert.ok(Math.abs((await playheadX()) - before) < 2, `the playhead moved from ${before} to ${await playheadX()}`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('pauses the follow for 4 s after a manual scroll during play', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      // Play from frame 900 with the clock ticking at 30 fps through the back end's event.
      await inStore(page, async (useStore) => {
        const s = useStore.getState();
        await s._transport.playFrom(s.activeFolderId, 900);
        let frame = 900;
        window.__tlTicker = setInterval(() => {
          frame += 1;
          window.__emit('timecode-tick', { total_frames: frame });
        }, 1000 / 30);
      });
      const scroll = () => page.$eval('[data-testid=timeline-scroll]', (el) => el.scrollLeft);
      await until(async () => (await scroll()) > 2000);

      const box = await page.locator('[data-testid=timeline-scroll]').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + 120);
      const before = await scroll();
      // The pause runs from the wheel, which the page sees after this instant; seeing the view
      // move takes a while longer on a loaded machine, so that is no measure of the start.
      const wheeledAt = Date.now();
      await page.mouse.wheel(0, -800);
      // A plain wheel scrolls sideways by 0.6 × its delta.
      const left = await until(async () => {
        const now = await scroll();
        return now < before - 400 ? now : null;
      });
      await new Promise((ok) => setTimeout(ok, 3000));
      assert.equal(await scroll(), left, 'the view stood still for three seconds');
      await until(async () => (await scroll()) > left + 100, { timeout: 3000 });
      const resumedAfter = Date.now() - wheeledAt;
      assert.ok(resumedAfter >= 3950 && resumedAfter < 6000, `resumed after ${resumedAfter} ms`);
      await page.evaluate(() => clearInterval(window.__tlTicker));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('draws 401 clips in view on the lean canvas; a press on a bar continues as the full clip’s drag', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      const ids = await inStore(page, (useStore) => {
        const s = useStore.getState();
        const lanes = s.folders.find((f) => f.id === s.activeFolderId).tracks.slice(0, 3);
        const cueId = s.addCue({ name: 'Tick', durationFrames: 1 });
        const out = [];
        // Three video lanes, a one-frame clip every third frame on each.
        for (let i = 0; i < 401; i += 1) out.push(useStore.getState().placeClip(cueId, lanes[i % 3].id, Math.floor(i / 3) * 3));
        useStore.getState().clearClipSelection();
        useStore.getState().selectClip(null);
        return out;
      });
      await page.waitForSelector('[data-testid=lean-canvas]');
      // Only a selected clip is a full clip in lean mode.
      assert.equal(await page.locator('[data-testid=clip]').count(), 0);

      const { at } = await layout(page);
      const target = ids[62]; // frame 60 of the third lane, one frame wide
      const from = at(60, 2);
      await page.mouse.move(from.x + 2, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + 22, from.y, { steps: 4 });
      await page.mouse.move(from.x + 42, from.y, { steps: 4 });
      await page.mouse.up();
      const moved = await inStore(page, (useStore, id) => useStore.getState().clips[id].startFrame, target);
      // Ten frames to the right, then snapped to a neighbour's edge within two frames.
      assert.ok(Math.abs(moved - 70) <= 2, `moved to ${moved}`);
      assert.deepEqual(await inStore(page, (useStore) => useStore.getState().selectedClipIds), [target]);
      assert.equal(await page.locator(`[data-clip-id="${target}"]`).count(), 1);

      // The handed-over drag is one undo step.
      await page.keyboard.press('Control+z');
      await until(async () => (await inStore(page, (useStore, id) => useStore.getState().clips[id].startFrame, target)) === 60);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('scrolling and zooming leave no stale overlap marker behind', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      // Sixty groups 100 frames apart on one lane, 24,000 pixels at the opening zoom: a short
      // clip under two longer ones, so both of its overlaps cover the same frames.
      const seeded = await inStore(page, (useStore) => {
        const s = useStore.getState();
        const lane = s.folders.find((f) => f.id === s.activeFolderId).tracks[0].id;
        const long = s.addCue({ name: 'Long', durationFrames: 80 });
        const short = s.addCue({ name: 'Short', durationFrames: 10 });
        const out = [];
        for (let base = 0; base < 6000; base += 100) {
          for (const [cueId, at, length] of [[long, base, 80], [long, base + 5, 80], [short, base + 30, 10]]) {
            out.push({ id: useStore.getState().placeClip(cueId, lane, at), start: at, length, lane });
          }
        }
        useStore.getState().selectClip(null);
        // The playhead in the middle of the lane, where a Ctrl+wheel zoom centres the view.
        useStore.getState()._transport.seek(3000);
        return out;
      });
      const lane = page.locator(`[data-testid=lane-${seeded[0].lane}]`);
      const scroller = page.locator('[data-testid=timeline-scroll]');
      const box = await scroller.boundingBox();
      // A wheel's zoom and a scroll's range land in the next animation frame, the render after it.
      const frames = () => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

      /** The lane's markers against the overlapping pairs among the clips it shows. */
      const check = async (where) => {
        await new Promise((ok) => setTimeout(ok, 350));
        await frames();
        const shown = await lane.evaluate((el) => {
          const scroll = el.closest('[data-testid=timeline-scroll]');
          const labels = scroll.querySelector('.tl-labels').getBoundingClientRect().width;
          return {
            ids: [...el.querySelectorAll('[data-testid=clip]')].map((c) => c.dataset.clipId),
            markers: el.querySelectorAll('.tl-overlap').length,
            x0: scroll.scrollLeft,
            x1: scroll.scrollLeft + scroll.clientWidth - labels,
          };
        });
        const zoom = await inStore(page, (useStore) => useStore.getState().zoom);
        const ids = new Set(shown.ids);
        for (const c of seeded) {
          const onScreen = c.start * zoom <= shown.x1 && c.start * zoom + Math.max(6, c.length * zoom) >= shown.x0;
          if (onScreen) assert.ok(ids.has(c.id), `${where}: the clip at frame ${c.start} is on screen but not drawn`);
        }
        const drawn = seeded.filter((c) => ids.has(c.id));
        let pairs = 0;
        for (let i = 0; i < drawn.length; i += 1) {
          for (let j = i + 1; j < drawn.length; j += 1) {
            const a = drawn[i];
            const b = drawn[j];
            if (Math.max(a.start, b.start) < Math.min(a.start + a.length, b.start + b.length)) pairs += 1;
          }
        }
        assert.ok(pairs > 0, `${where}: overlapping clips are on screen`);
        assert.equal(shown.markers, pairs, `${where}: ${shown.markers} overlap markers for ${drawn.length} clips with ${pairs} overlapping pairs`);
      };

      await check('at the start');
      // Through the whole lane and halfway back, one stretch of the view at a time.
      const width = await scroller.evaluate((el) => el.scrollWidth);
      for (let left = 0; left < width; left += 700) {
        await scroller.evaluate((el, x) => {
          el.scrollLeft = x;
        }, left);
        await frames();
      }
      for (let left = width; left > width / 2; left -= 900) {
        await scroller.evaluate((el, x) => {
          el.scrollLeft = x;
        }, left);
        await frames();
      }
      await check('after scrolling');

      // Zoom out around the playhead, wheel sideways, zoom back in past the opening zoom.
      await page.mouse.move(box.x + box.width / 2, box.y + 60);
      await page.keyboard.down('Control');
      for (let i = 0; i < 4; i += 1) {
        await page.mouse.wheel(0, 100);
        await frames();
      }
      await page.keyboard.up('Control');
      for (const dy of [600, 600, 600, -600, -600, -600, -600]) {
        await page.mouse.wheel(0, dy);
        await frames();
      }
      await check('after zooming out and wheeling');
      await page.keyboard.down('Control');
      for (let i = 0; i < 7; i += 1) {
        await page.mouse.wheel(0, -100);
        await frames();
      }
      await page.keyboard.up('Control');
      for (const dy of [800, 800, -800, -800, -800, 800]) {
        await page.mouse.wheel(0, dy);
        await frames();
      }
      await check('after zooming in and wheeling');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('commits no TimelineClip render during two seconds of playback over 2,000 clips', async () => {
    const { page, errors, close } = await openTimeline({}, (p) =>
      p.addInitScript(() => window.localStorage.setItem('orvl.rdt', '1')),
    );
    try {
      await inStore(page, (useStore) => {
        const s = useStore.getState();
        const tracks = s.folders.find((f) => f.id === s.activeFolderId).tracks.filter((t) => t.kind !== 'audio');
        const cueId = s.addCue({ name: 'Many', durationFrames: 20 });
        for (let i = 0; i < 2000; i += 1) useStore.getState().placeClip(cueId, tracks[i % tracks.length].id, (i >> 1) * 15);
        useStore.getState().selectClip(null);
      });
      await new Promise((ok) => setTimeout(ok, 500));
      const rendered = await page.evaluate(async () => {
        const s = window.__ORVL__.useStore.getState();
        window.__rdt.by = {};
        await s._transport.playFrom(s.activeFolderId, 0);
        for (let frame = 1; frame <= 60; frame += 1) {
          await new Promise((ok) => setTimeout(ok, 1000 / 30));
          window.__emit('timecode-tick', { total_frames: frame });
        }
        return { clip: window.__rdt.by.TimelineClip ?? 0, frame: window.__ORVL__.useStore.getState().currentFrame };
      });
      assert.ok(rendered.frame >= 50, `the clock reached frame ${rendered.frame}`);
      assert.equal(rendered.clip, 0);
      assert.equal(await page.$eval('[data-testid=timeline-scroll]', (el) => el.scrollLeft), 0);
      // The counter does see clips: a zoom step renders them.
      const afterZoom = await page.evaluate(async () => {
        window.__ORVL__.useStore.getState().setZoom(5);
        await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 50)));
        return window.__rdt.by.TimelineClip ?? 0;
      });
      assert.ok(afterZoom > 0, 'a zoom renders the clips in view');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('renders no lane for a key typed into the name of a cue none of its clips shows', async () => {
    const { page, errors, close } = await openTimeline({}, (p) =>
      p.addInitScript(() => window.localStorage.setItem('orvl.rdt', '1')),
    );
    try {
      const ids = await inStore(page, (useStore) => {
        const s = useStore.getState();
        const tracks = s.folders.find((f) => f.id === s.activeFolderId).tracks.filter((t) => t.kind !== 'audio');
        const shown = s.addCue({ name: 'Shown', durationFrames: 20 });
        for (let i = 0; i < 300; i += 1) useStore.getState().placeClip(shown, tracks[i % tracks.length].id, (i >> 1) * 15);
        const typed = useStore.getState().addCue({ name: 'Typed' });
        useStore.getState().selectClip(null);
        return { shown, typed };
      });
      await new Promise((ok) => setTimeout(ok, 300));
      const rendered = await page.evaluate(async ({ shown, typed }) => {
        const store = window.__ORVL__.useStore;
        const count = async (name, cueId) => {
          window.__rdt.by = {};
          store.getState().updateCue(cueId, { name });
          await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 50)));
          return { lanes: window.__rdt.by.TimelineLane ?? 0, clips: window.__rdt.by.TimelineClip ?? 0 };
        };
        return { other: await count('Typed 2', typed), own: await count('Shown 2', shown) };
      }, ids);
      assert.deepEqual(rendered.other, { lanes: 0, clips: 0 });
      // The cue the clips show: their lanes and the clips in view render, with its new name.
      assert.ok(rendered.own.lanes > 0 && rendered.own.clips > 0, JSON.stringify(rendered.own));
      const names = await page.$$eval('[data-testid=clip]', (clips) => clips.map((c) => c.textContent));
      assert.ok(names.length > 0 && names.every((text) => text.includes('Shown 2')), names.slice(0, 3).join(' | '));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // Golden screenshots of one small show at three zooms. The first run (or ORV_UPDATE_GOLDEN=1)
  // writes them; later runs compare with a small tolerance for anti-aliasing.
  for (const zoom of [0.05, 4, 80]) {
    it(`matches the golden screenshot at zoom ${zoom}`, async () => {
      const { page, errors, close } = await openTimeline();
      try {
        await page.evaluate(() => document.fonts.ready);
        await seed(page, [
          { name: 'Intro', start: 0, lane: 0, length: 90, color: '#3aa876' },
          { name: 'Strobe', start: 45, lane: 1, length: 12, color: '#e0475b' },
          { name: 'Wash', start: 120, lane: 2, length: 300, color: '#5b6cff' },
          { name: 'Outro', start: 2400, lane: 0, length: 150, color: '#d9a13b' },
        ]);
        await inStore(page, (useStore, z) => {
          useStore.getState().selectClip(null);
          useStore.getState().setZoom(z);
        }, zoom);
        await page.$eval('[data-testid=timeline-scroll]', (el) => {
          el.scrollLeft = 0;
        });
        await new Promise((ok) => setTimeout(ok, 300));
        const shot = await page.locator('[data-testid=timeline]').screenshot();
        await expectGolden(page, `timeline-zoom-${zoom}.png`, shot);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

describe('timeline view after a jump', { timeout: 270000 }, () => {
  // After Home, Stop or a jump the view stayed where it was, with the playhead out of sight: a
  // song dropped at the view's start then landed at 00:00:01:28 instead of 0.
  // A new folder opened scrolled to where the folder before it stood, its frame 0 off-screen,
  // so that cues dropped at its start missed the lanes.
  it('opens a new folder at its start and the folder left again at its playhead', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      const scroller = page.locator('[data-testid=timeline-scroll]');
      const scrollLeft = () => scroller.evaluate((el) => el.scrollLeft);
      const lineX = async () => {
        const line = await page.locator('[data-testid=timeline-playhead]').boundingBox();
        return line.x + line.width / 2;
      };
      const inSight = async () => {
        const box = await scroller.boundingBox();
        const labels = await page.locator('.tl-labels').boundingBox();
        const x = await lineX();
        return x >= labels.x + labels.width - 2 && x <= box.x + box.width;
      };
      const transport = (call) => inStore(page, (useStore, c) => useStore.getState()._transport[c.name](...c.args), call);
      const first = await inStore(page, (useStore) => useStore.getState().activeFolderId);
      await transport({ name: 'seek', args: [6000] });
      await until(async () => (await scrollLeft()) > 1000 && (await inSight()));

      await page.click('[data-testid=folder-add]');
      await until(async () => (await inStore(page, (useStore) => useStore.getState().activeFolderId)) !== first);
      await until(async () => (await scrollLeft()) === 0 && (await inSight()));
      assert.equal(await inStore(page, (useStore) => useStore.getState().currentFrame), 0);
      // The frame-0 edge of the lanes is on screen where a drop at the start lands.
      const content = await page.locator('[data-testid=timeline-content]').boundingBox();
      const box = await scroller.boundingBox();
      assert.ok(content.x >= box.x && content.x < box.x + box.width, `frame 0 at x ${content.x}`);

      await page.locator(`[data-testid=folder-row][data-folder-id="${first}"] .folder-name`).click();
      await until(async () => (await scrollLeft()) > 1000 && (await inSight()));
      assert.equal(await inStore(page, (useStore) => useStore.getState().currentFrame), 6000);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('brings the playhead into sight after a jump, Home and Stop, standing and playing', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      const scroller = page.locator('[data-testid=timeline-scroll]');
      const scrollBox = await scroller.boundingBox();
      const labels = await page.locator('.tl-labels').boundingBox();
      // The line's middle within the lanes (the line at frame 0 straddles their left edge).
      const inSight = async () => {
        const line = await page.locator('[data-testid=timeline-playhead]').boundingBox();
        const x = line.x + line.width / 2;
        return x >= labels.x + labels.width - 2 && x <= scrollBox.x + scrollBox.width;
      };
      const scrollTo = (left) => scroller.evaluate((el, l) => (el.scrollLeft = l), left);
      const hidden = async (left) => {
        await scrollTo(left);
        await until(async () => !(await inSight()));
      };
      const transport = (call) => inStore(page, (useStore, c) => useStore.getState()._transport[c.name](...c.args), call);
      await page.locator('[data-testid=timeline-content]').click({ position: { x: 5, y: 5 } });

      // Standing: a jump far to the right, then Home with the view scrolled away.
      await transport({ name: 'seek', args: [1500] });
      await until(inSight);
      await hidden(12000);
      await page.keyboard.press('Home');
      await until(inSight);
      assert.equal(await scroller.evaluate((el) => el.scrollLeft), 0);

      // Playing from frame 900, the clock ticking through the back end's event and following
      // its seeks; the view is wheeled away by hand, then Home, then Stop.
      await inStore(page, async (useStore) => {
        const s = useStore.getState();
        await s._transport.playFrom(s.activeFolderId, 900);
        let frame = 900;
        let seen = window.__calls.length;
        window.__tlTicker = setInterval(() => {
          for (; seen < window.__calls.length; seen += 1) {
            const call = window.__calls[seen];
            if (call.cmd === 'tc_seek') frame = call.args.frame;
          }
          frame += 1;
          window.__emit('timecode-tick', { total_frames: frame });
        }, 1000 / 30);
      });
      await until(inSight);
      await page.mouse.move(scrollBox.x + scrollBox.width / 2, scrollBox.y + 120);
      await page.mouse.wheel(0, 3000);
      await until(async () => !(await inSight()));
      await page.keyboard.press('Home');
      // Well before the four seconds a hand scroll holds the follow.
      await until(inSight, { timeout: 2500 });
      await page.mouse.wheel(0, 3000);
      await until(async () => !(await inSight()));
      await page.click('[data-testid=tb-stop]');
      await until(inSight, { timeout: 2500 });
      await page.evaluate(() => clearInterval(window.__tlTicker));
      assert.equal(await inStore(page, (useStore) => useStore.getState().transportMode), 'stopped');
      assert.deepEqual(errors, []);
    } finally {
      await page.evaluate(() => clearInterval(window.__tlTicker)).catch(() => {});
      await close();
    }
  });
});
