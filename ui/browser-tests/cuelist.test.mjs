// The cue list in the real main page with the mock host: long lists rendered in part, folder
// reordering by drag, cue cards dragged onto the timeline, and the click that selects all of a
// cue's clips. Gestures go through page.mouse.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const RESULTS = fileURLToPath(new URL('../test-results/', import.meta.url));
const VIEWPORT = { width: 1600, height: 900 };

/** The main page; `cueListH` (pixels) makes the cue list's slot taller. */
async function openList({ cueListH } = {}) {
  const beforeLoad = cueListH
    ? (page) => page.addInitScript((h) => localStorage.setItem('orvl.layout', JSON.stringify({ cueListH: h })), cueListH)
    : undefined;
  const opened = await env.open('/?debug', {}, { viewport: VIEWPORT, beforeLoad });
  await opened.page.waitForSelector('[data-testid=cue-list]');
  return opened;
}

/** Adds `n` cues named "Cue <k>", counting on from `after`. */
const addCues = (page, n, after = 0) =>
  inStore(
    page,
    (useStore, [count, from]) =>
      Array.from({ length: count }, (_, i) => useStore.getState().addCue({ name: `Cue ${from + i + 1}` })),
    [n, after],
  );

const center = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

describe('cue list', { timeout: 360000 }, () => {
  it('renders about one screen of cards for 61 cues and every card for 60', async () => {
    const { page, errors, close } = await openList();
    try {
      await addCues(page, 60);
      await until(async () => (await page.locator('[data-testid=cue-card]').count()) === 60);

      await addCues(page, 1, 60);
      const slot = page.locator('[data-testid=slot-cue-list]');
      const slotHeight = (await slot.boundingBox()).height;
      const cardHeight = (await page.locator('[data-testid=cue-card]').first().boundingBox()).height;
      // The cards in view and ten beyond its lower edge, once the list has measured its cards (a
      // first render before that shows a fixed first batch).
      const bound = Math.ceil(slotHeight / cardHeight) + 12;
      let rendered = 0;
      await until(async () => {
        rendered = await page.locator('[data-testid=cue-card]').count();
        return rendered <= bound;
      }).catch(() => assert.fail(`${rendered} cards rendered, more than ${bound}`));
      assert.ok(rendered >= 10, `${rendered} cards rendered`);

      // Scrolled to the end, the last cues are there and the first ones are gone.
      await slot.evaluate((el) => (el.scrollTop = el.scrollHeight));
      await until(async () => (await page.locator('.cue-name', { hasText: /^Cue 61$/ }).count()) === 1);
      assert.equal(await page.locator('.cue-name', { hasText: /^Cue 1$/ }).count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('moves a folder dropped on the lower half of another row after that row', async () => {
    const { page, errors, close } = await openList({ cueListH: 520 });
    try {
      const ids = await inStore(page, (useStore) => {
        const s = useStore.getState();
        const id = s.folders[0].id;
        const second = s.addFolder('Second');
        const third = useStore.getState().addFolder('Third');
        useStore.getState().setActiveFolder(id);
        return [id, second, third];
      });
      const first = ids[0];
      await until(async () => (await page.locator('[data-testid=folder-row]').count()) === 3);
      const grip = center(await page.locator(`[data-folder-id="${first}"] [data-testid=folder-grip]`).boundingBox());
      const second = await page.locator('[data-testid=folder-row]').nth(1).boundingBox();
      const target = { x: second.x + second.width / 2, y: second.y + second.height * 0.75 };

      await page.mouse.move(grip.x, grip.y);
      await page.mouse.down();
      await page.mouse.move(target.x, target.y, { steps: 8 });
      const line = await page.locator('[data-testid=folder-drop-line]').boundingBox();
      // The row as it lies now: the list may still have settled after the folders were added.
      const under = await page.locator('[data-testid=folder-row]').nth(1).boundingBox();
      assert.ok(Math.abs(line.y + line.height / 2 - (under.y + under.height)) <= 2, 'the line marks the lower edge');
      const name = await inStore(page, (useStore, id) => useStore.getState().folders.find((f) => f.id === id).name, first);
      assert.equal(await page.locator('[data-testid=folder-drag-label]').textContent(), name);
      mkdirSync(RESULTS, { recursive: true });
      await page.screenshot({ path: `${RESULTS}cuelist-folder-drag.png` });
      await page.mouse.up();

      const order = await inStore(page, (useStore) => useStore.getState().folders.map((f) => f.id));
      assert.deepEqual(order, [ids[1], ids[0], ids[2]]);
      assert.equal(await page.locator('[data-testid=folder-drag-label]').count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('places a clip where a cue card is dropped on a video lane', async () => {
    const { page, errors, close } = await openList();
    try {
      await page.waitForSelector('[data-testid=timeline-content]');
      const [cueId] = await addCues(page, 1);
      const lane = await inStore(page, (useStore) => {
        const s = useStore.getState();
        return s.folders.find((f) => f.id === s.activeFolderId).tracks.find((t) => t.kind === 'video').id;
      });
      const card = center(await page.locator(`[data-cue-id="${cueId}"]`).boundingBox());
      const laneBox = await page.locator(`[data-testid="lane-${lane}"]`).boundingBox();
      const drop = { x: laneBox.x + 200, y: laneBox.y + laneBox.height / 2 };

      await page.mouse.move(card.x, card.y);
      await page.mouse.down();
      await page.mouse.move(card.x + 20, card.y + 4, { steps: 3 });
      await page.mouse.move(drop.x, drop.y, { steps: 10 });
      await page.mouse.up();

      const clips = await until(async () => {
        const list = await inStore(page, (useStore) => Object.values(useStore.getState().clips).map((c) => ({ cueId: c.cueId, track: c.track })));
        return list.length > 0 ? list : null;
      });
      assert.deepEqual(clips, [{ cueId, track: lane }]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('selects both clips of a cue on a click and no single clip', async () => {
    const { page, errors, close } = await openList();
    try {
      const { cueId, clipIds } = await inStore(page, (useStore) => {
        const s = useStore.getState();
        const lane = s.folders.find((f) => f.id === s.activeFolderId).tracks[0].id;
        const id = s.addCue({ name: 'Twice' });
        const other = useStore.getState().addCue({ name: 'Other' });
        const ids = [useStore.getState().placeClip(id, lane, 10), useStore.getState().placeClip(id, lane, 200)];
        useStore.getState().placeClip(other, lane, 400);
        useStore.getState().clearClipSelection();
        return { cueId: id, clipIds: ids };
      });
      await page.locator(`[data-cue-id="${cueId}"] .cue-name`).click();
      const selection = await inStore(page, (useStore) => {
        const s = useStore.getState();
        return { clips: [...s.selectedClipIds].sort(), clip: s.selectedClipId, cue: s.selectedCueId, focused: s.focusedPanel };
      });
      assert.deepEqual(selection, { clips: [...clipIds].sort(), clip: null, cue: cueId, focused: 'cues' });
      await until(async () => (await page.locator(`[data-cue-id="${cueId}"].selected`).count()) === 1);
      mkdirSync(RESULTS, { recursive: true });
      await page.screenshot({ path: `${RESULTS}cuelist-two-clips.png` });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // "+ Cue" added the cue below the visible part of a long list, unselected, and the header
  // with "+ Cue" scrolled away with the list.
  it('"+ Cue" selects the new cue and scrolls it into view under a header that stays, in short and long lists', async () => {
    const { page, errors, close } = await openList();
    try {
      const slot = page.locator('[data-testid=slot-cue-list]');
      const add = page.locator('[data-testid=cue-add]');
      const inView = async (locator) => {
        const view = await slot.boundingBox();
        const box = await locator.boundingBox();
        return !!box && box.y >= view.y - 1 && box.y + box.height <= view.y + view.height + 1;
      };
      // 40 cues and one more; then 40 more and one: a long list renders only the cards in view.
      for (const total of [41, 82]) {
        await addCues(page, 40, total - 41);
        await slot.evaluate((el) => (el.scrollTop = 0));
        await add.click();
        const selected = await inStore(page, (useStore) => {
          const s = useStore.getState();
          return { cue: s.selectedCueId, count: Object.keys(s.cues).length, last: s.folders[0].children.at(-1) };
        });
        assert.equal(selected.count, total);
        assert.equal(selected.cue, selected.last, 'the new cue is the selected one');
        const card = page.locator(`[data-testid=cue-card][data-cue-id="${selected.cue}"]`);
        await until(async () => (await card.count()) === 1 && (await inView(card)));
        assert.match(await card.getAttribute('class'), /\bselected\b/);
        assert.ok(await inView(add), `"+ Cue" stays in view with ${total} cues`);
        // The new card is not hidden under the header.
        const head = await page.locator('[data-testid=cue-list-top]').boundingBox();
        assert.ok((await card.boundingBox()).y >= head.y + head.height - 1);
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
