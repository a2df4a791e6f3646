// The pointer utilities in a real browser: the pointer shim on both pages; the context menu, a
// cue drag, trackPointerDrag and a fitted text on a test page of their own, once under each
// window's style sheet; the theme dialog.
//
// A web view that fails to report a press as a pointer event is played by a capturing listener
// installed before the page's scripts: it swallows the real pointer events, so that the shim
// sees only the mouse events. Presses are sent through the DevTools protocol with explicit time
// stamps, which the browser carries into the events' timeStamp.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { buildTestPage, until, useDistAndBrowser } from './harness.mjs';

const PAGE = fileURLToPath(new URL('../tests/pointer-page', import.meta.url));
const env = useDistAndBrowser();
let testPage;

before(async () => {
  testPage = await buildTestPage(PAGE, { pages: ['index.html', 'mini.html'] });
});

after(() => testPage?.close());

/**
 * Runs before the page's scripts. With `__swallow` set, real pointer presses and releases stop
 * at the window before the shim sees them; with `__cancel` set, a real pointer press is
 * cancelled, so the browser sends no mouse events for it. `__seen` records every pointer press
 * and release that gets through.
 */
function interceptPointers() {
  window.__swallow = false;
  window.__cancel = false;
  window.__seen = [];
  const gate = (event) => {
    if (!event.isTrusted) return;
    if (window.__swallow) event.stopImmediatePropagation();
    else if (window.__cancel && event.type === 'pointerdown') event.preventDefault();
  };
  const record = (event) =>
    window.__seen.push({
      type: event.type,
      trusted: event.isTrusted,
      target: event.target?.dataset?.testid ?? event.target?.nodeName ?? null,
      buttons: event.buttons,
      pressure: event.pressure,
      pointerType: event.pointerType,
      x: event.clientX,
      y: event.clientY,
    });
  for (const type of ['pointerdown', 'pointerup']) {
    window.addEventListener(type, gate, true);
    window.addEventListener(type, record, true);
  }
}

async function open(origin, path = '/', ready = () => true) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('request', (request) => requests.push(request.url()));
  await page.addInitScript(interceptPointers);
  await page.goto(origin + path);
  await page.waitForFunction(ready);
  const cdp = await context.newCDPSession(page);
  // One press and release at (x, y); `at` is the press instant in seconds since 1970.
  const press = async (x, y, at, releaseAt = { x, y }) => {
    const base = { button: 'left', clickCount: 1 };
    await cdp.send('Input.dispatchMouseEvent', { ...base, type: 'mousePressed', x, y, buttons: 1, timestamp: at });
    if (releaseAt.x !== x || releaseAt.y !== y) {
      await cdp.send('Input.dispatchMouseEvent', {
        type: 'mouseMoved',
        x: releaseAt.x,
        y: releaseAt.y,
        button: 'left',
        buttons: 1,
        timestamp: at + 0.001,
      });
    }
    await cdp.send('Input.dispatchMouseEvent', {
      ...base,
      type: 'mouseReleased',
      x: releaseAt.x,
      y: releaseAt.y,
      buttons: 0,
      timestamp: at + 0.002,
    });
  };
  const set = (flags) => page.evaluate((f) => Object.assign(window, f), flags);
  const seen = () => page.evaluate(() => window.__seen.splice(0));
  const handed = () => page.evaluate(() => window.__OrvPointerShim?.handed ?? null);
  return { page, errors, requests, press, set, seen, handed, close: () => context.close() };
}

const shimInstalled = () => window.__OrvPointerShim !== undefined;

describe('pointer shim', { timeout: 180000 }, () => {
  for (const [name, where, path] of [
    ['main page', 'dist', '/'],
    ['mini page', 'dist', '/mini.html'],
    ['test page', 'page', '/'],
    ['test page under the mini sheet', 'page', '/mini.html'],
  ]) {
    it(`${name}: a bare mouse press gives one synthetic pointer pair, none after a real pointer press 10 ms earlier`, async () => {
      const origin = where === 'dist' ? env.origin : testPage.origin;
      const t = await open(origin, path, shimInstalled);
      try {
        // Not before the page loaded: earlier stamps are clamped to the page's time origin.
        const t0 = Date.now() / 1000;
        await t.set({ __swallow: true });
        await t.press(640, 700, t0);
        await until(async () => (await t.handed()) === 1);
        const pair = await t.seen();
        assert.deepEqual(
          pair.map(({ type, trusted, buttons, pressure, pointerType, x, y }) => ({
            type,
            trusted,
            buttons,
            pressure,
            pointerType,
            x,
            y,
          })),
          [
            { type: 'pointerdown', trusted: false, buttons: 1, pressure: 0.5, pointerType: 'mouse', x: 640, y: 700 },
            { type: 'pointerup', trusted: false, buttons: 0, pressure: 0, pointerType: 'mouse', x: 640, y: 700 },
          ],
        );

        // The web view reports the pointer press (cancelled, so no mouse events follow it) and,
        // 10 ms later, a mouse press without one: that is the same press, not a new one.
        await t.set({ __swallow: false, __cancel: true });
        await t.press(640, 700, t0 + 1);
        await t.set({ __swallow: true, __cancel: false });
        await t.press(640, 700, t0 + 1.01);
        // A marker press 100 ms later is handed over again: the one before was seen and ignored.
        await t.press(640, 700, t0 + 1.11);
        await until(async () => (await t.handed()) === 2);
        const after = (await t.seen()).filter((e) => !e.trusted);
        assert.deepEqual(
          after.map((e) => e.type),
          ['pointerdown', 'pointerup'],
        );
        assert.deepEqual(t.errors, []);
      } finally {
        await t.close();
      }
    });
  }

  it('sends the synthetic release to the element under the mouse, not the pressed one', async () => {
    const t = await open(testPage.origin, '/', shimInstalled);
    try {
      await t.set({ __swallow: true });
      await t.press(70, 530, Date.now() / 1000, { x: 210, y: 530 });
      await until(async () => (await t.handed()) === 1);
      const events = (await t.seen()).filter((e) => !e.trusted);
      assert.deepEqual(
        events.map((e) => [e.type, e.target]),
        [
          ['pointerdown', 'press-a'],
          ['pointerup', 'press-b'],
        ],
      );
    } finally {
      await t.close();
    }
  });
});

const menuBox = (page) =>
  page.evaluate(() => {
    const r = document.querySelector('[data-testid=context-menu]').getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width };
  });

// The test page under each window's style sheet.
const SHEETS = [
  ['main sheet', '/'],
  ['mini sheet', '/mini.html'],
];

for (const [sheet, path] of SHEETS) {
  describe(`context menu (${sheet})`, { timeout: 180000 }, () => {
    it('opened at the bottom-right corner moves fully inside the window', async () => {
      const t = await open(testPage.origin, path, shimInstalled);
      try {
        await t.page.mouse.click(1279, 799, { button: 'right' });
        await t.page.waitForSelector('[data-testid=context-menu]');
        await until(async () => (await t.page.$eval('[data-testid=context-menu]', (el) => el.style.visibility)) === 'visible');
        const box = await menuBox(t.page);
        assert.ok(box.left >= 8 && box.top >= 8, JSON.stringify(box));
        assert.ok(box.right <= 1280 - 8 + 0.5 && box.bottom <= 800 - 8 + 0.5, JSON.stringify(box));
        assert.ok(box.width >= 180, JSON.stringify(box));
        // The entry left empty is dropped; checkable entries show their mark.
        const labels = await t.page.$$eval('[data-testid=context-menu] .ctx-label', (els) => els.map((e) => e.textContent));
        assert.deepEqual(labels, ['Copy', 'Paste', 'A rather long entry that makes the menu wide', 'Delete', 'Disabled']);
        assert.equal(await t.page.textContent('[data-testid=menu-Copy] .ctx-check'), '✓');
        assert.equal(await t.page.textContent('[data-testid=menu-Paste] .ctx-check'), '');

        await t.page.click('[data-testid=menu-Delete]');
        await t.page.waitForSelector('[data-testid=context-menu]', { state: 'detached' });
        assert.deepEqual(await t.page.evaluate(() => window.__page.chosen), ['Delete']);
        assert.deepEqual(t.errors, []);
      } finally {
        await t.close();
      }
    });

    for (const [name, close] of [
      ['Escape', (page) => page.keyboard.press('Escape')],
      ['a press outside it', (page) => page.mouse.click(20, 790)],
      ['a window resize', (page) => page.setViewportSize({ width: 1200, height: 780 })],
    ]) {
      it(`closes on ${name} without running an entry`, async () => {
        const t = await open(testPage.origin, path, shimInstalled);
        try {
          await t.page.mouse.click(400, 120, { button: 'right' });
          await t.page.waitForSelector('[data-testid=context-menu]');
          await close(t.page);
          await t.page.waitForSelector('[data-testid=context-menu]', { state: 'detached' });
          assert.deepEqual(await t.page.evaluate(() => window.__page.chosen), []);
        } finally {
          await t.close();
        }
      });
    }
  });

  describe(`cue drag (${sheet})`, { timeout: 180000 }, () => {
    const dragOverClasses = (page) => page.evaluate(() => document.querySelectorAll('.dragover').length);

    it('Escape drops nothing and leaves no "dragover" class behind', async () => {
      const t = await open(testPage.origin, path, shimInstalled);
      try {
        await t.page.mouse.move(60, 35);
        await t.page.mouse.down();
        await t.page.mouse.move(500, 250, { steps: 4 });
        await until(async () => (await dragOverClasses(t.page)) === 1);
        assert.equal(await t.page.getAttribute('[data-testid=lane]', 'class'), 'dragover');
        assert.equal(await t.page.textContent('.drag-ghost'), 'Intro');

        await t.page.keyboard.press('Escape');
        await t.page.mouse.up();
        assert.equal(await dragOverClasses(t.page), 0);
        assert.equal(await t.page.$('.drag-ghost'), null);
        const log = await t.page.evaluate(() => window.__page);
        assert.deepEqual(log.drops, []);
        assert.deepEqual(log.activity, [true, false]);
      } finally {
        await t.close();
      }
    });

    it('drops on the lane under the pointer, even where something covers it', async () => {
      const t = await open(testPage.origin, path, shimInstalled);
      try {
        await t.page.mouse.move(60, 35);
        await t.page.mouse.down();
        // The cover lies inside the timeline's scroll area, over the lane's rectangle.
        await t.page.mouse.move(340, 240, { steps: 4 });
        await t.page.mouse.up();
        const log = await t.page.evaluate(() => window.__page);
        assert.deepEqual(log.drops, [
          { x: 340, y: 240, item: { kind: 'cue', cueId: 'c1', cueIds: null, color: '#aa3300', name: 'Intro' } },
        ]);
        assert.deepEqual(log.activity, [true, false]);
        assert.equal(await dragOverClasses(t.page), 0);
      } finally {
        await t.close();
      }
    });
  });

  describe(`trackPointerDrag (${sheet})`, { timeout: 180000 }, () => {
    const track = (page) => page.evaluate(() => window.__page.track.splice(0));

    it('follows a gesture to its release, and a cancelled one no further than Escape', async () => {
      const t = await open(testPage.origin, path, shimInstalled);
      try {
        await t.page.mouse.move(60, 720);
        await t.page.mouse.down();
        await t.page.mouse.move(200, 720);
        await t.page.mouse.move(260, 730);
        await t.page.mouse.up();
        await t.page.mouse.move(300, 730);
        assert.deepEqual(await track(t.page), ['start', 'move 200,720', 'move 260,730', 'end pointerup false']);

        await t.page.mouse.move(60, 720);
        await t.page.mouse.down();
        await t.page.mouse.move(150, 710);
        await t.page.keyboard.press('Escape');
        await t.page.mouse.move(250, 710);
        await t.page.mouse.up();
        assert.deepEqual(await track(t.page), ['start', 'move 150,710', 'end keydown true']);
        assert.deepEqual(t.errors, []);
      } finally {
        await t.close();
      }
    });
  });

  describe(`useFitFontSize (${sheet})`, { timeout: 180000 }, () => {
    /** The fitted size, and whether the text fits the field's inner width less 2 px. */
    const fit = (page) =>
      page.evaluate(() => {
        const box = document.querySelector('[data-testid=fit]');
        const text = document.querySelector('[data-testid=fit-text]');
        const style = getComputedStyle(box);
        const available = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 2;
        return {
          size: Number(box.dataset.size),
          fontSize: parseFloat(style.fontSize),
          fits: text.getBoundingClientRect().width <= available,
          fill: text.getBoundingClientRect().width / available,
        };
      });
    const control = (page, call) => page.evaluate(call);

    it('fits the text in its box, follows resizes and texts, and measures in the bundled font', async () => {
      const t = await open(testPage.origin, path, shimInstalled);
      try {
        await t.page.evaluate(() => document.fonts.ready);
        // The font the sheet names is the bundled one, loaded from the page's own origin.
        const faces = await t.page.evaluate(() =>
          [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === 'Montserrat').map((f) => f.status),
        );
        assert.ok(faces.includes('loaded'), JSON.stringify(faces));
        assert.deepEqual(
          t.requests.filter((url) => !url.startsWith(testPage.origin)),
          [],
        );

        // 120 px is too narrow for a timecode at 40 px: smaller, in half pixels, and it fits.
        const narrow = await until(async () => {
          const now = await fit(t.page);
          return now.size < 40 && now.fits ? now : null;
        });
        assert.equal(narrow.fontSize, narrow.size);
        assert.equal(narrow.size * 2, Math.round(narrow.size * 2));
        assert.ok(narrow.size >= 11 && narrow.fill > 0.8, JSON.stringify(narrow));

        // Widened: the largest size.
        await control(t.page, () => window.__fit.setWidth(700));
        await until(async () => (await fit(t.page)).size === 40);

        // A longer text in the same box shrinks again and still fits.
        await control(t.page, () => window.__fit.setText('Intro · Verse 2 · Chorus (reprise) · Outro'));
        const long = await until(async () => {
          const now = await fit(t.page);
          return now.size < 40 && now.fits ? now : null;
        });
        assert.ok(long.size >= 11, JSON.stringify(long));

        // Far too long for the smallest size: it stops there.
        await control(t.page, () => window.__fit.setWidth(60));
        await until(async () => (await fit(t.page)).size === 11);
        assert.deepEqual(t.errors, []);
      } finally {
        await t.close();
      }
    });
  });
}

describe('theme dialog', { timeout: 180000 }, () => {
  const rootVar = (page, name) =>
    page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);

  it('applies, stores and reports every choice', async () => {
    const t = await open(testPage.origin, '/', shimInstalled);
    try {
      await t.page.click('[data-testid=open-theme]');
      await t.page.click('[data-testid=theme-preset-purple]');
      assert.equal(await rootVar(t.page, '--orange'), '#9b5cff');
      assert.equal(await rootVar(t.page, '--accent-rgb'), '155,92,255');
      assert.equal(await rootVar(t.page, '--orange-glow'), 'rgba(155,92,255,0.55)');
      assert.equal(await t.page.getAttribute('[data-testid=theme-preset-purple]', 'aria-pressed'), 'true');

      await t.page.fill('[data-testid=theme-custom-picker]', '#336699');
      assert.equal(await rootVar(t.page, '--orange-hi'), '#7a9cbd');
      assert.equal(await t.page.textContent('[data-testid=theme-custom-swatch] .mono'), '#336699');
      const stored = await t.page.evaluate(() => JSON.parse(localStorage.getItem('orvl.theme')));
      assert.deepEqual(stored, { id: 'custom', custom: '#336699' });

      await t.page.click('[data-testid=theme-preset-blue]');
      await t.page.click('[data-testid=theme-custom-swatch]');
      const themes = await t.page.evaluate(() => window.__page.themes);
      assert.deepEqual(themes, [
        { id: 'purple', custom: '#ff2e2e' },
        { id: 'custom', custom: '#336699' },
        { id: 'blue', custom: '#336699' },
        { id: 'custom', custom: '#336699' },
      ]);

      await t.page.click('[data-testid=theme-done]');
      await t.page.waitForSelector('[data-testid=theme-done]', { state: 'detached' });
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });
});
