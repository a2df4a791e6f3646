// The timeline's notes lane in the real main page with the mock host: adding a note by
// double-click and ending its edit with Escape or Enter, the hint where no song is, the block
// menu's jump while LTC reads, a block drag snapping to the playhead, the item limit and the
// fold. Gestures go through page.mouse and page.keyboard.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const VIEWPORT = { width: 1600, height: 900 };
/** The song's clip starts here (frames); the view runs at one pixel per frame. */
const CLIP_START = 30;

/** Opens the page with one 60-second song placed on the audio lane at CLIP_START, with `notes`. */
async function openWithSong(notes = []) {
  const opened = await env.open('/?debug', {}, { viewport: VIEWPORT });
  const { page } = opened;
  await page.waitForSelector('[data-testid=timeline-content]');
  const musicId = await inStore(
    page,
    (useStore, { start, notes: list }) => {
      const s = useStore.getState();
      s.setZoom(1);
      const id = s.addMusic({ name: 'Song', duration: 60, peaks: [] });
      const folder = s.folders.find((f) => f.id === s.activeFolderId);
      const lane = folder.tracks.find((t) => t.kind === 'audio');
      useStore.getState().placeMusicClip({ musicId: id }, lane.id, start);
      useStore.getState().setMusicNotes(id, list);
      useStore.getState().clearClipSelection();
      return id;
    },
    { start: CLIP_START, notes },
  );
  await page.waitForSelector('[data-testid=notes-lane]');
  // The timeline panel is short: scroll the lanes above the notes lane out of the way.
  await page.evaluate(() => {
    const scroll = document.querySelector('[data-testid=timeline-scroll]');
    const lane = document.querySelector('[data-testid=notes-lane]');
    const content = document.querySelector('[data-testid=timeline-content]');
    scroll.scrollTop = lane.getBoundingClientRect().top - content.getBoundingClientRect().top;
  });
  const fps = await inStore(page, (useStore) => useStore.getState().fps);
  return { ...opened, musicId, fps };
}

const notesOf = (page, musicId) =>
  inStore(page, (useStore, id) => useStore.getState().musicLibrary.find((s) => s.id === id)?.notes ?? [], musicId);

/** Client point of a frame in the notes lane, `dy` pixels below its top. */
async function laneAt(page, frame, dy = 6) {
  const box = await page.locator('[data-testid=notes-lane]').boundingBox();
  return { x: box.x + frame, y: box.y + dy };
}

describe('notes lane', { timeout: 360000 }, () => {
  it('a double-click under a song adds a block in edit; Escape removes it while empty, Enter keeps its text', async () => {
    const { page, errors, close, musicId, fps } = await openWithSong();
    try {
      const spot = await laneAt(page, CLIP_START + 10 * fps);
      await page.mouse.dblclick(spot.x, spot.y);
      const field = page.locator('[data-testid=notes-edit]');
      await field.waitFor();
      assert.ok(await field.evaluate((el) => el === document.activeElement), 'the new block is focused for typing');
      const [added] = await notesOf(page, musicId);
      assert.deepEqual({ text: added.text, t: added.t }, { text: '', t: 10 });

      await page.keyboard.press('Escape');
      await until(async () => (await notesOf(page, musicId)).length === 0);
      assert.equal(await field.count(), 0);
      assert.equal(await inStore(page, (useStore) => useStore.getState().noteLaneEdit), null);

      await page.mouse.dblclick(spot.x, spot.y);
      await field.waitFor();
      await page.keyboard.type('  Drop ');
      await page.keyboard.press('Enter');
      await until(async () => (await notesOf(page, musicId))[0]?.text === 'Drop');
      const [kept] = await notesOf(page, musicId);
      const head = page.locator(`[data-testid=notes-head-${kept.id}]`);
      assert.match(await head.textContent(), /Drop\s*0:10/);
      assert.equal(await inStore(page, (useStore) => useStore.getState().noteLaneEdit), null);

      // "+" adds an item in edit; finishing it empty removes the item and keeps the block.
      await page.locator(`[data-testid=notes-add-item-${kept.id}]`).click();
      await field.waitFor();
      assert.equal((await notesOf(page, musicId))[0].children.length, 1);
      await page.keyboard.press('Enter');
      await until(async () => (await notesOf(page, musicId))[0]?.children.length === 0);
      assert.equal((await notesOf(page, musicId)).length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('a double-click where no song plays shows the hint for 2.5 s and adds nothing', async () => {
    const { page, errors, close, musicId } = await openWithSong();
    try {
      // Left of the song's clip.
      const past = await laneAt(page, CLIP_START - 20);
      await page.mouse.dblclick(past.x, past.y);
      const hint = page.locator('[data-testid=notes-lane-hint]');
      assert.equal(await hint.textContent(), 'No music clip at this spot — notes go under a song.');
      assert.deepEqual(await notesOf(page, musicId), []);
      await hint.waitFor({ state: 'detached', timeout: 4000 });

      // The lane's own menu says the same, disabled.
      await page.mouse.click(past.x, past.y, { button: 'right' });
      assert.ok(await page.locator('[data-testid=nl-menu-no-song]').isDisabled());
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('"Jump the playhead here" seeks to a pinned block, and is disabled while LTC reads', async () => {
    const items = Array.from({ length: 11 }, (_, i) => ({ id: `i${i}`, text: `Item ${i}`, t: null }));
    const { page, errors, close, fps } = await openWithSong([{ id: 'verse', text: 'Verse', t: 20, children: items }]);
    try {
      // Eight of eleven items show, and a line for the other three.
      assert.equal(await page.locator('[data-testid^=notes-item-]').count(), 8);
      assert.equal((await page.locator('[data-testid=notes-more-verse]').textContent()).trim(), '+3');

      const head = page.locator('[data-testid=notes-head-verse]');
      await head.click({ button: 'right' });
      const jump = page.locator('[data-testid=nl-menu-jump]');
      assert.equal((await jump.textContent()).trim(), 'Jump the playhead here');
      assert.ok(!(await jump.isDisabled()));
      await jump.click();
      const target = CLIP_START + 20 * fps;
      await until(() => inStore(page, (useStore) => useStore.getState().currentFrame).then((f) => f === target));

      await inStore(page, (useStore) => useStore.setState({ ltc: { ...useStore.getState().ltc, reading: true } }));
      await head.click({ button: 'right' });
      assert.ok(await page.locator('[data-testid=nl-menu-jump]').isDisabled());
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('dragging a loose block pins it, snapping to the playhead within 8 px', async () => {
    const { page, errors, close, musicId, fps } = await openWithSong([{ id: 'outro', text: 'Outro', t: null, children: [] }]);
    try {
      const playhead = CLIP_START + 30 * fps;
      await inStore(page, (useStore, frame) => useStore.getState().seekTo(frame), playhead);
      await until(() => inStore(page, (useStore) => useStore.getState().currentFrame).then((f) => f === playhead));

      // A loose block's stem sits 14 px into its column, the column 6 px right of the clip start.
      const head = await page.locator('[data-testid=notes-head-outro]').boundingBox();
      const grab = { x: head.x + 40, y: head.y + head.height / 2 };
      const stem = CLIP_START + 6 + 14;
      const dx = playhead - stem - 5;
      await page.mouse.move(grab.x, grab.y);
      await page.mouse.down();
      await page.mouse.move(grab.x + dx / 2, grab.y, { steps: 4 });
      await page.mouse.move(grab.x + dx, grab.y, { steps: 4 });
      await page.waitForSelector('[data-testid=notes-block-outro].snapped');
      await page.mouse.up();
      await until(async () => (await notesOf(page, musicId))[0].t === 30);
      // Pinned now: the column hangs from its stem at the playhead's frame.
      const lane = await page.locator('[data-testid=notes-lane]').boundingBox();
      assert.equal((await page.locator('[data-testid=notes-block-outro]').boundingBox()).x - lane.x, playhead);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('the fold is remembered; a note edit unfolds the lane without changing what is remembered', async () => {
    const { page, errors, close, musicId } = await openWithSong([{ id: 'b1', text: 'Intro', t: 1, children: [] }]);
    try {
      await page.locator('[data-testid=notes-lane-fold]').click();
      assert.equal(await page.evaluate(() => localStorage.getItem('orvl.notesLane')), '0');
      assert.equal((await page.locator('[data-testid=notes-lane-label]').textContent()).trim(), '▸NOTE (1)');
      assert.equal((await page.locator('[data-testid=notes-lane]').boundingBox()).height, 22);
      assert.equal(await page.locator('[data-testid=notes-block-b1]').count(), 0);

      await inStore(page, (useStore, id) => useStore.getState().setNoteLaneEdit({ musicId: id, blockId: 'b1' }), musicId);
      await page.locator('[data-testid=notes-edit]').waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem('orvl.notesLane')), '0');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
  // The notes lane was once drawn below the REC lanes while presses and marquees counted it above
  // them, so a drag over a drawn REC clip selected nothing.
  it('sits between the ordinary lanes and the REC block, and a REC clip is selected where it is drawn', async () => {
    const { page, errors, close } = await openWithSong();
    try {
      const clipId = await inStore(page, (useStore) => {
        useStore.getState().addTrack('rec');
        const s = useStore.getState();
        const rec = s.folders.find((f) => f.id === s.activeFolderId).tracks.find((t) => t.kind === 'rec');
        const cueId = s.addCue({ name: 'Rec cue', oscAddress: '/composition/layers/1/clips/1/connect' });
        const id = useStore.getState().placeClip(cueId, rec.id, 200);
        useStore.getState().updateClip(id, { durationFrames: 60 });
        useStore.getState().commitClip();
        useStore.getState().clearClipSelection();
        return id;
      });
      const clip = page.locator(`[data-clip-id="${clipId}"]`);
      await clip.waitFor();
      await clip.scrollIntoViewIfNeeded();
      const notes = await page.locator('[data-testid=notes-lane]').boundingBox();
      const head = await page.locator('[data-testid=rec-head]').boundingBox();
      const drawn = await clip.boundingBox();
      assert.ok(notes.y + notes.height <= head.y + 0.5, 'the notes lane ends above the REC head row');
      assert.ok(head.y + head.height <= drawn.y + 0.5, 'the REC lanes start below the head row');

      // A marquee from empty space left of the clip across its drawn middle.
      const y = drawn.y + drawn.height / 2;
      await page.mouse.move(drawn.x - 40, y - 4);
      await page.mouse.down();
      await page.mouse.move(drawn.x + 20, y + 4, { steps: 5 });
      await page.mouse.up();
      await until(async () => (await inStore(page, (useStore) => useStore.getState().selectedClipIds)).includes(clipId));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
