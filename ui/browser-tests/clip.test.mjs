// Timeline clips in a real browser: snapping, group moves, trims with Escape, narrow clips,
// scissors and undo, each gesture made with page.mouse on a page of bare lanes (tests/clip-page)
// whose frame f sits at x = left + f × zoom.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { before, describe, it } from 'node:test';
import { until, useTestPageAndBrowser } from './harness.mjs';

const PAGE = fileURLToPath(new URL('../tests/clip-page', import.meta.url));
const SHOTS = fileURLToPath(new URL('../test-results', import.meta.url));
const env = useTestPageAndBrowser(PAGE);

before(() => mkdir(SHOTS, { recursive: true }));

/**
 * A fresh page whose active folder holds the clips of `spec`: {zoom, playhead, clips: [{lane
 * (index into V3, V2, V1, A1), start, length, music, offset}], select: [indexes]}. Resolves to
 * the page, the clip ids in spec order and helpers to read clips and aim at frames.
 */
async function open(spec) {
  const t = await env.open('/', {}, { viewport: { width: 1280, height: 600 } });
  await t.page.waitForFunction(() => window.__store !== undefined);
  const ids = await t.page.evaluate((s) => {
    const store = () => window.__store.getState();
    const folder = store().folders.find((f) => f.id === store().activeFolderId);
    const ids = [];
    for (const c of s.clips) {
      const lane = folder.tracks[c.lane];
      let id;
      if (c.music) {
        const songId = store().addMusic({ name: 'Song', duration: c.length / 30, peaks: [], dataUrl: null, size: 1 });
        id = store().placeMusicClip({ musicId: songId }, lane.id, c.start);
        store().updateClip(id, { durationFrames: c.length, audioOffset: c.offset ?? 0 });
      } else {
        const cueId = store().addCue({ name: c.name ?? 'Cue', oscAddress: '/composition/layers/1/clips/1/connect' });
        id = store().placeClip(cueId, lane.id, c.start);
        store().updateClip(id, { durationFrames: c.length });
      }
      ids.push(id);
    }
    store().commitClip();
    window.__store.setState({
      zoom: s.zoom,
      folderPlayheads: { [folder.id]: s.playhead ?? 100000 },
      selectedClipIds: (s.select ?? []).map((i) => ids[i]),
      selectedClipId: null,
      scissorMode: !!s.scissor,
      _history: [],
      _future: [],
    });
    return ids;
  }, spec);
  const layout = await t.page.evaluate(() => ({
    ...window.__layout,
    laneHeight: window.__store.getState().trackHeight,
  }));
  const clipOf = (id) =>
    t.page.evaluate((id) => {
      const c = window.__store.getState().clips[id];
      return { start: c.startFrame, length: c.durationFrames, track: c.track, offset: c.audioOffset ?? 0 };
    }, id);
  const laneId = (index) =>
    t.page.evaluate((i) => {
      const s = window.__store.getState();
      return s.folders.find((f) => f.id === s.activeFolderId).tracks[i].id;
    }, index);
  const steps = () => t.page.evaluate(() => window.__store.getState()._history.length);
  const x = (frame) => layout.left + frame * spec.zoom;
  const y = (lane) => layout.top + lane * layout.laneHeight + layout.laneHeight / 2;
  /** A drag from (x0, y0) by dx pixels in `moves` pointer moves, released unless `hold`. */
  const drag = async (x0, y0, dx, { moves = 8, dy = 0, hold = false } = {}) => {
    await t.page.mouse.move(x0, y0);
    await t.page.mouse.down();
    await t.page.mouse.move(x0 + dx, y0 + dy, { steps: moves });
    if (!hold) await t.page.mouse.up();
  };
  return { ...t, ids, clipOf, laneId, steps, x, y, drag };
}

describe('timeline clip gestures', { timeout: 540000 }, () => {
  it('at zoom 4 a moved clip’s end 2 frames from the playhead snaps onto it; 3 frames away it does not', async () => {
    const t = await open({ zoom: 4, playhead: 100, clips: [{ lane: 2, start: 0, length: 50 }] });
    try {
      const [id] = t.ids;
      await t.drag(t.x(25), t.y(2), 48 * 4);
      assert.equal((await t.clipOf(id)).start, 50, 'end at 98 snaps to 100');
      await t.page.keyboard.press('Control+z');
      assert.equal((await t.clipOf(id)).start, 0);
      await t.drag(t.x(25), t.y(2), 47 * 4);
      assert.equal((await t.clipOf(id)).start, 47, 'end at 97 stays');
      // The bare test page has no icon: its 404 is no fault of the page.
      assert.deepEqual(
        t.errors.filter((e) => !e.startsWith('Failed to load resource')),
        [],
      );
    } finally {
      await t.close();
    }
  });

  // A clip moved to another lane is drawn by that lane's component from then on: the drag used
  // to die with the first component there.
  it('a drag carries on when its clip changes lanes, and one Ctrl+Z undoes all of it', async () => {
    const t = await open({ zoom: 4, clips: [{ lane: 2, start: 10, length: 40 }] });
    try {
      const [id] = t.ids;
      const before = await t.clipOf(id);
      await t.drag(t.x(30), t.y(2), 160, { moves: 30, dy: -t.y(2) + t.y(0) });
      const moved = await t.clipOf(id);
      assert.equal(moved.start, 50);
      assert.equal(moved.track, await t.laneId(0));
      assert.equal(await t.steps(), 1);
      await t.page.keyboard.press('Control+z');
      assert.deepEqual(await t.clipOf(id), before);
    } finally {
      await t.close();
    }
  });

  it('a group drag that would take its earliest clip below frame 0 stops every member together', async () => {
    const t = await open({
      zoom: 4,
      clips: [
        { lane: 2, start: 10, length: 20 },
        { lane: 1, start: 40, length: 20 },
      ],
      select: [0, 1],
    });
    try {
      const [early, late] = t.ids;
      await t.drag(t.x(50), t.y(1), -30 * 4);
      assert.equal((await t.clipOf(early)).start, 0);
      assert.equal((await t.clipOf(late)).start, 30);
      assert.equal(await t.steps(), 1);
    } finally {
      await t.close();
    }
  });

  it('Escape in the middle of a left trim puts back the length and the audio offset', async () => {
    const t = await open({ zoom: 1, clips: [{ lane: 3, start: 100, length: 600, music: true, offset: 2 }] });
    try {
      const [id] = t.ids;
      await t.drag(t.x(100) + 4, t.y(3), -40, { hold: true });
      await until(async () => (await t.clipOf(id)).start === 60);
      const mid = await t.clipOf(id);
      assert.equal(mid.length, 640);
      assert.ok(Math.abs(mid.offset - (2 - 40 / 30)) < 1e-9, `offset ${mid.offset}`);
      await t.page.screenshot({ path: `${SHOTS}/clip-trim-left.png` });
      await t.page.keyboard.press('Escape');
      await t.page.mouse.up();
      assert.deepEqual(await t.clipOf(id), { start: 100, length: 600, track: await t.laneId(3), offset: 2 });
      assert.equal(await t.steps(), 0, 'a cancelled trim is no undo step');
    } finally {
      await t.close();
    }
  });

  // The history used to close an edit 900 ms after its last change even while the drag ran: a
  // move resting half-way became two steps, and a cancelled trim left the restore as a step.
  it('a gesture resting 1.5 s half-way stays one undo step, and a cancelled one leaves none', async () => {
    const t = await open({ zoom: 1, clips: [{ lane: 2, start: 100, length: 300 }] });
    try {
      const [id] = t.ids;
      const rest = () => t.page.waitForTimeout(1500);
      // A move: 40 px, a rest, 40 px more, release.
      await t.drag(t.x(200), t.y(2), 40, { hold: true });
      await until(async () => (await t.clipOf(id)).start === 140);
      await rest();
      await t.page.mouse.move(t.x(200) + 80, t.y(2), { steps: 4 });
      await t.page.mouse.up();
      assert.equal((await t.clipOf(id)).start, 180);
      assert.equal(await t.steps(), 1);
      await t.page.keyboard.press('Control+z');
      assert.equal((await t.clipOf(id)).start, 100, 'one Ctrl+Z takes the whole move back');

      // A left trim: 40 px, a rest, Escape.
      await t.drag(t.x(100) + 2, t.y(2), 40, { hold: true });
      await until(async () => (await t.clipOf(id)).start === 140);
      await rest();
      await t.page.keyboard.press('Escape');
      await t.page.mouse.up();
      assert.deepEqual(await t.clipOf(id), { start: 100, length: 300, track: await t.laneId(2), offset: 0 });
      assert.equal(await t.steps(), 0, 'the cancelled trim is no undo step');
      await t.page.waitForTimeout(1000);
      assert.equal(await t.steps(), 0, 'nor does it become one later');
    } finally {
      await t.close();
    }
  });

  it('a one-frame clip (6 pixels at zoom 4) moves, even pressed at its right edge', async () => {
    const t = await open({ zoom: 4, clips: [{ lane: 2, start: 20, length: 1 }] });
    try {
      const [id] = t.ids;
      const box = await t.page.locator(`[data-clip-id="${id}"]`).boundingBox();
      assert.equal(Math.round(box.width), 6);
      await t.drag(box.x + box.width - 1, box.y + box.height / 2, 40);
      assert.deepEqual(await t.clipOf(id), { start: 30, length: 1, track: await t.laneId(2), offset: 0 });
    } finally {
      await t.close();
    }
  });

  it('scissors cut at the pointer, showing the cut frame; at the clip edge the press trims instead', async () => {
    const t = await open({ zoom: 4, scissor: true, clips: [{ lane: 2, start: 0, length: 100 }] });
    try {
      const [id] = t.ids;
      await t.page.mouse.move(t.x(45) + 1, t.y(2));
      const line = t.page.getByTestId('clip-cut-line');
      await line.waitFor();
      assert.equal(await line.textContent(), '00:00:01:15');
      await t.page.screenshot({ path: `${SHOTS}/clip-scissors.png` });
      await t.page.mouse.down();
      await t.page.mouse.up();
      assert.equal((await t.clipOf(id)).length, 45);
      await t.drag(t.x(45) - 2, t.y(2), 20);
      assert.equal((await t.clipOf(id)).length, 50);
    } finally {
      await t.close();
    }
  });
});
