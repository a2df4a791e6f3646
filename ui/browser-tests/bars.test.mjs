// The title bar and the toolbar in the real main page with the mock host: menus open on a
// click, switch on hover and close on a press outside; the OFFSET field; golden screenshots of
// both bars in their normal and compact forms. Gestures go through page.mouse.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { expectGolden, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const RESULTS = fileURLToPath(new URL('../test-results/', import.meta.url));
const VIEWPORT = { width: 1600, height: 900 };

async function openBars(beforeLoad, host = {}) {
  const opened = await env.open('/?debug', host, { viewport: VIEWPORT, beforeLoad });
  await opened.page.waitForSelector('[data-testid=titlebar]');
  await opened.page.waitForSelector('[data-testid=toolbar]');
  return opened;
}

async function clickCentre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

const openMenus = (page) =>
  page.$$eval('[data-testid^=menu-pop-]', (pops) => pops.map((pop) => pop.dataset.testid.slice('menu-pop-'.length)));

describe('title bar and toolbar', () => {
  it('opens a menu on a click, switches on hover and closes on a press outside', async () => {
    const { page, errors, close } = await openBars();
    try {
      assert.deepEqual(await openMenus(page), []);
      // Hovering a label does nothing while no menu is open.
      const edit = await page.locator('[data-testid=menu-edit]').boundingBox();
      await page.mouse.move(edit.x + 5, edit.y + 5);
      assert.deepEqual(await openMenus(page), []);

      await clickCentre(page, '[data-testid=menu-file]');
      assert.deepEqual(await openMenus(page), ['file']);
      // An empty recent list shows no OPEN RECENT block.
      assert.equal(await page.locator('[data-testid=menu-pop-file]').getByText('OPEN RECENT').count(), 0);

      const view = await page.locator('[data-testid=menu-view]').boundingBox();
      await page.mouse.move(view.x + view.width / 2, view.y + view.height / 2, { steps: 4 });
      await until(async () => (await openMenus(page)).join() === 'view');

      // A second click on the open label closes it.
      await clickCentre(page, '[data-testid=menu-view]');
      assert.deepEqual(await openMenus(page), []);

      await clickCentre(page, '[data-testid=menu-help]');
      assert.deepEqual(await openMenus(page), ['help']);
      // A press on the timeline, outside the bar, closes it.
      await clickCentre(page, '[data-testid=slot-timeline]');
      assert.deepEqual(await openMenus(page), []);

      // An item runs and closes its menu: the View menu's OSC Monitor entry.
      await clickCentre(page, '[data-testid=menu-view]');
      await page.locator('[data-testid=menu-pop-view]').getByText('OSC Monitor').click();
      assert.deepEqual(await openMenus(page), []);
      assert.equal(await page.evaluate(() => window.__ORVL__.useStore.getState().showOscMonitor), true);

      // About names the version and, with a back end present, the native engine.
      await clickCentre(page, '[data-testid=menu-help]');
      await page.locator('[data-testid=menu-pop-help]').getByText('About Orvalis').click();
      await page.waitForSelector('[data-testid=dialog]');
      assert.equal(await page.textContent('[data-testid=dialog-title]'), 'Orvalis');
      const about = await page.textContent('[data-testid=dialog-message]');
      assert.match(about, /v3\.1\.1/);
      assert.match(about, /Engine: native/);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('lists the first 8 of 12 recent files by name with the path as tooltip', async () => {
    const paths = Array.from({ length: 12 }, (_, i) => `/shows/tour/night-${i + 1}.orvl`);
    const { page, errors, close } = await openBars((p) =>
      p.addInitScript((list) => localStorage.setItem('orvl.recent', JSON.stringify(list)), paths),
    );
    try {
      await clickCentre(page, '[data-testid=menu-file]');
      const recent = page.locator('[data-testid=menu-recent]');
      assert.equal(await recent.count(), 8);
      assert.equal(await recent.first().textContent(), '📄 night-1.orvl');
      assert.equal(await recent.nth(7).getAttribute('title'), '/shows/tour/night-8.orvl');
      await page.screenshot({ path: join(RESULTS, 'bars-file-menu.png'), clip: { x: 0, y: 0, width: 500, height: 480 } });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('stores the OFFSET typed into the toolbar when the field is left, and the LANE W zoom', async () => {
    const { page, errors, close } = await openBars();
    try {
      await page.evaluate(() => window.__ORVL__.useStore.getState().setFps(25));
      await clickCentre(page, '[data-testid=tb-offset]');
      await page.keyboard.press('Control+A');
      await page.keyboard.type('00:00:10:00');
      await page.keyboard.press('Enter');
      await until(() => page.evaluate(() => window.__ORVL__.useStore.getState().offsetFrames === 250));
      assert.equal(await page.inputValue('[data-testid=tb-offset]'), '00:00:10:00');

      // LANE W on its logarithmic scale: the middle of the slider is zoom 2.
      await page.locator('[data-testid=tb-zoom]').fill('500');
      await until(() => page.evaluate(() => Math.abs(window.__ORVL__.useStore.getState().zoom - 2) < 1e-9));
      // Ctrl+wheel over it zooms out and leaves the page's own zoom alone.
      const lane = await page.locator('[data-testid=tb-lane-w]').boundingBox();
      await page.mouse.move(lane.x + lane.width / 2, lane.y + lane.height / 2);
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, 40);
      await page.keyboard.up('Control');
      await until(() => page.evaluate(() => window.__ORVL__.useStore.getState().zoom < 2));
      assert.equal(await page.evaluate(() => window.visualViewport?.scale ?? 1), 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // The FPS box was a fixed 58 px and showed "29.9" for 29.97.
  it('shows every frame rate of the FPS box whole', async () => {
    const { page, errors, close } = await openBars();
    try {
      for (const fps of [24, 25, 29.97, 30]) {
        await page.evaluate((rate) => window.__ORVL__.useStore.getState().setFps(rate), fps);
        await until(async () => (await page.inputValue('[data-testid=tb-fps]')) === String(fps));
        // The width the browser gives the same box holding only this rate is what shows it whole.
        const [shown, needed] = await page.evaluate(() => {
          const box = document.querySelector('[data-testid=tb-fps]');
          const alone = document.createElement('select');
          alone.className = box.className;
          alone.style.width = 'auto';
          alone.append(new Option(box.value, box.value));
          box.parentElement.append(alone);
          const widths = [box.getBoundingClientRect().width, alone.getBoundingClientRect().width];
          alone.remove();
          return widths;
        });
        assert.ok(shown >= needed, `${fps}: the box is ${shown} px, its text needs ${needed} px`);
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("draws the show's timecode in the title bar as the clock moves, at one width", async () => {
    const { page, errors, close } = await openBars();
    try {
      await page.evaluate(() => document.fonts.ready);
      const drawn = () =>
        page.$eval('[data-testid=chip-tc] canvas', (canvas) => ({ image: canvas.toDataURL(), width: canvas.width }));
      const setFrame = (frame) => page.evaluate((f) => window.__ORVL__.useStore.setState({ currentFrame: f }), frame);
      const atZero = await drawn();
      // 01:01:01:12 at the show's 30 fps.
      await setFrame(30 * 3661 + 12);
      await until(async () => (await drawn()).image !== atZero.image);
      const moved = await drawn();
      assert.equal(moved.width, atZero.width);
      await setFrame(0);
      await until(async () => (await drawn()).image === atZero.image);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // Golden screenshots of both bars. The first run (or ORV_UPDATE_GOLDEN=1) writes them; later
  // runs compare with a small tolerance for anti-aliasing.
  for (const form of ['normal', 'compact']) {
    it(`matches the golden screenshot of the bars in the ${form} form`, async () => {
      // The compact form is the one with the BPM link connected. The back end reports it, as the
      // page polls the link's state and would undo a state merely set in the store.
      const linked = { replies: { bpm_link_linked: { connected: true, ver: '1.4.0' } } };
      const { page, errors, close } = await openBars(undefined, form === 'compact' ? linked : {});
      try {
        await page.evaluate(() => document.fonts.ready);
        if (form === 'compact') {
          await page.waitForSelector('[data-testid=chip-bpm]');
          assert.equal(await page.locator('[data-testid=chip-fps]').count(), 0);
          assert.equal(await page.locator('[data-testid=chip-tc]').count(), 0);
        } else {
          assert.equal(await page.locator('[data-testid=chip-fps]').count(), 1);
        }
        await page.mouse.move(VIEWPORT.width / 2, VIEWPORT.height - 10);
        await new Promise((ok) => setTimeout(ok, 300));
        const top = await page.locator('[data-testid=titlebar]').boundingBox();
        const bottom = await page.locator('[data-testid=toolbar]').boundingBox();
        const shot = await page.screenshot({
          clip: { x: 0, y: top.y, width: VIEWPORT.width, height: bottom.y + bottom.height - top.y },
        });
        await expectGolden(page, `bars-${form}.png`, shot);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});
