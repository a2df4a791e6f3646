// The REC head row in the real main page with the mock host: the bar stays at the label
// column's right edge while the timeline scrolls sideways, the fold button hides and shows the
// REC lanes, the arm chip arms recording, and a press on the bar does not reach the lanes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const VIEWPORT = { width: 1600, height: 900 };

async function openTimeline() {
  const opened = await env.open('/?debug', {}, { viewport: VIEWPORT });
  await opened.page.waitForSelector('[data-testid=rec-bar]');
  return opened;
}

const box = (page, testid) => page.locator(`[data-testid=${testid}]`).boundingBox();

/** Ids of the REC lanes of the active folder, in order. */
const recLaneIds = (page) =>
  inStore(page, (useStore) => {
    const s = useStore.getState();
    const folder = s.folders.find((f) => f.id === s.activeFolderId);
    return folder.tracks.filter((t) => t.kind === 'rec').map((t) => t.id);
  });

describe('REC bar', { timeout: 360000 }, () => {
  it('stays at the label column\'s right edge, level with its label, while the timeline scrolls sideways', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      const scroller = page.locator('[data-testid=timeline-scroll]');
      for (const left of [0, 900, 2400]) {
        await scroller.evaluate((el, x) => (el.scrollLeft = x), left);
        await until(async () => (await scroller.evaluate((el) => el.scrollLeft)) === left);
        const labels = await page.locator('.tl-labels').boundingBox();
        const bar = await box(page, 'rec-bar');
        const label = await box(page, 'rec-lane-label');
        const head = await box(page, 'rec-head');
        const edge = labels.x + labels.width;
        assert.ok(Math.abs(bar.x - edge) < 1, `bar at ${bar.x}, label column ends at ${edge} (scrollLeft ${left})`);
        assert.ok(Math.abs(bar.y - label.y) < 1, `bar top ${bar.y}, label top ${label.y}`);
        assert.ok(
          Math.abs(head.y - label.y) < 1 && Math.abs(head.height - label.height) < 1,
          `row ${head.y}+${head.height}, label ${label.y}+${label.height}`,
        );
      }
      // The row's full width scrolls with the lanes; only the bar stays.
      const head = await box(page, 'rec-head');
      const content = await box(page, 'timeline-content');
      assert.equal(head.x, content.x);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('adds REC lanes under the head row, and its fold button hides and shows them', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      await page.locator('[data-testid=rec-chip-addLane]').click();
      await page.locator('[data-testid=rec-chip-addLane]').click();
      const ids = await until(async () => {
        const list = await recLaneIds(page);
        return list.length === 2 && list;
      });
      const labelBox = await box(page, 'rec-lane-label');
      for (const [i, id] of ids.entries()) {
        const lane = await box(page, `track-label-${id}`);
        const height = await inStore(page, (useStore) => useStore.getState().trackHeight);
        assert.ok(Math.abs(lane.y - (labelBox.y + labelBox.height + i * height)) < 1, `REC lane ${i + 1} right under the head row`);
      }
      const name = page.locator('[data-testid=rec-lane-label] .tl-track-name');
      assert.equal((await name.textContent()).trim(), 'MIDI REC');

      await page.locator('[data-testid=rec-lane-fold]').click();
      await until(async () => (await page.locator(`[data-testid=track-label-${ids[0]}]`).count()) === 0);
      assert.equal(await page.locator(`[data-testid=track-label-${ids[1]}]`).count(), 0);
      assert.equal(await inStore(page, (useStore) => useStore.getState().midiRec.shown), false);
      assert.equal((await name.textContent()).trim(), 'MIDI REC (2)');
      // Folded, the label with its count is not cut by the label column sized for lane names.
      const [needed, room] = await name.evaluate((el) => [el.scrollWidth, el.clientWidth]);
      assert.ok(needed <= room, `the folded label needs ${needed} px and has ${room}`);

      await page.locator('[data-testid=rec-lane-fold]').click();
      await page.waitForSelector(`[data-testid=track-label-${ids[1]}]`);
      assert.equal(await inStore(page, (useStore) => useStore.getState().midiRec.shown), true);
      assert.equal((await name.textContent()).trim(), 'MIDI REC');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('arms and disarms REC with the arm chip, and marks the chip and the label', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      const arm = page.locator('[data-testid=rec-chip-arm]');
      assert.equal(await inStore(page, (useStore) => useStore.getState().midiRec.armed), false);
      assert.match(await arm.textContent(), /^● REC /);

      await arm.click();
      await until(() => inStore(page, (useStore) => useStore.getState().midiRec.armed === true));
      await until(async () => (await arm.getAttribute('class')).includes('armed'));
      assert.match(await page.locator('[data-testid=rec-lane-label]').getAttribute('class'), /\barmed\b/);

      await arm.click();
      await until(() => inStore(page, (useStore) => useStore.getState().midiRec.armed === false));
      assert.doesNotMatch(await arm.getAttribute('class'), /\barmed\b/);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('keeps presses on the bar from the lanes, and the lanes\' menu closed', async () => {
    const { page, errors, close } = await openTimeline();
    try {
      // What bubbles up to the content column, where the lanes take their presses and menu.
      await page.locator('[data-testid=timeline-content]').evaluate((el) => {
        window.__reached = [];
        for (const type of ['pointerdown', 'contextmenu']) el.addEventListener(type, () => window.__reached.push(type));
      });
      const reached = () => page.evaluate(() => window.__reached.splice(0));
      const chip = await box(page, 'rec-chip-clean');
      await page.mouse.click(chip.x + chip.width / 2, chip.y + chip.height / 2, { button: 'right' });
      assert.deepEqual(await reached(), []);
      assert.equal(await page.locator('[data-testid=tl-menu-add-cue]').count(), 0);

      // The same press on the lane just above reaches the content column and opens the menu.
      await page.mouse.click(chip.x + chip.width / 2, chip.y - 20, { button: 'right' });
      assert.deepEqual(await reached(), ['pointerdown', 'contextmenu']);
      await page.waitForSelector('[data-testid=tl-menu-add-cue]');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
  // In a window at its smallest the bar used to run on under the right column, and its last
  // chips ("+ R", clean, replace, follow) could not be seen or pressed.
  it('ends at the timeline view\'s right edge in a small window, and its last chip scrolls into reach', async () => {
    const { page, errors, close } = await env.open('/?debug', {}, { viewport: { width: 1100, height: 700 } });
    try {
      await page.waitForSelector('[data-testid=rec-bar]');
      const view = await box(page, 'timeline-scroll');
      const bar = await box(page, 'rec-bar');
      const viewRight = view.x + (await page.locator('[data-testid=timeline-scroll]').evaluate((el) => el.clientWidth));
      assert.ok(bar.x + bar.width <= viewRight + 1, `bar ends at ${bar.x + bar.width}, view at ${viewRight}`);
      assert.ok(await page.locator('[data-testid=rec-bar]').evaluate((el) => el.scrollWidth > el.clientWidth), 'chips wider than the view');

      const last = page.locator('[data-testid=rec-chip-addLane]');
      await last.scrollIntoViewIfNeeded();
      const chip = await last.boundingBox();
      assert.ok(chip.x + chip.width <= viewRight + 1, `"+ R" ends at ${chip.x + chip.width}, view at ${viewRight}`);
      const before = (await recLaneIds(page)).length;
      await last.click();
      await until(async () => (await recLaneIds(page)).length === before + 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
