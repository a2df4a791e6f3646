// The mini window's canvas timeline against the mock host: what its gestures send to the main
// window and what it keeps shown until the main window answers.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, useDistAndBrowser, until } from './harness.mjs';

const env = useDistAndBrowser();

function show({ ltc = false } = {}) {
  return {
    fps: 25,
    off: 0,
    mode: 'stopped',
    running: false,
    ltc: { on: ltc, locked: false },
    playing: null,
    active: 'f1',
    lang: 'en',
    folders: [
      {
        id: 'f1',
        name: 'Opening',
        offset: 0,
        color: '#ff5fb0',
        ph: 0,
        lanes: [
          { id: 'v1', n: 'V1', k: 'v', lk: false },
          { id: 'v2', n: 'V2', k: 'v', lk: false },
          { id: 'a1', n: 'A1', k: 'a', lk: false },
        ],
        live: false,
        clips: [
          { id: 'c1', tr: 'v1', ln: 0, start: 50, dur: 100, name: 'Intro', color: '#3dffa0' },
          { id: 'c2', tr: 'v2', ln: 1, start: 200, dur: 50, name: 'Later', color: '#ffd24d' },
          { id: 'm1', tr: 'a1', ln: 2, start: 0, dur: 300, name: 'Song', color: '#22d3ee', music: 1, ao: 0, ad: 12, wp: '08f' },
        ],
        cues: [{ start: 50, name: 'Intro' }],
      },
    ],
    sel: [],
    cb: false,
    undo: false,
    redo: false,
    ack: 0,
  };
}

/** Opens the mini page on the show and waits for the timeline's first drawing with clips. */
async function openOn(app, viewport = { width: 640, height: 400 }) {
  const opened = await env.open('/mini.html', { miniSeq: 1, miniApp: app }, { viewport });
  const { page } = opened;
  const geom = await until(() => page.evaluate(() => window.__mini?.geom?.()?.clips.length > 0 && window.__mini.geom()));
  const box = await page.locator('[data-testid=mini-canvas]').boundingBox();
  /** Page coordinates of a point of the canvas given in device pixels. */
  const at = (x, y) => ({ x: box.x + x / geom.dpr, y: box.y + y / geom.dpr });
  const rect = (id) => geom.clips.find((c) => c.id === id);
  return { ...opened, geom, at, rect };
}

const edits = async (page) =>
  (await callsOf(page)).filter((c) => c.cmd === 'mini_edit').map((c) => JSON.parse(c.args.json));
const actions = async (page) =>
  (await callsOf(page)).filter((c) => c.cmd === 'mini_cmd').map((c) => c.args.action);

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
}

describe('mini timeline', { timeout: 180000 }, () => {
  it('moves a clip to another lane as one "move" edit and keeps the preview until the ack', async () => {
    const { page, errors, close, at, rect, geom } = await openOn(show());
    try {
      const c1 = rect('c1');
      const from = at(c1.x + c1.w * 0.5, c1.y + c1.h / 2);
      const frames = 40;
      await drag(page, from, { x: from.x + (frames * geom.ppf) / geom.dpr, y: from.y + geom.laneH / geom.dpr });
      await until(async () => (await edits(page)).some((e) => e.op === 'move'));
      const sent = await edits(page);
      assert.deepEqual(sent[0], { op: 'sel', ids: ['c1'], n: 1 });
      assert.deepEqual(sent[1], { op: 'move', p: { c1: { s: 90, d: 100, tr: 'v2' } }, n: 2 });
      // The mock's state never acknowledges: the preview stays.
      await page.waitForTimeout(300);
      const over = await page.evaluate(() => window.__mini.over());
      assert.equal(over.c1.start, 90);
      assert.equal(over.c1.ln, 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('drops the preview and sends no move when Escape cancels the drag', async () => {
    const { page, close, at, rect } = await openOn(show());
    try {
      const c1 = rect('c1');
      const from = at(c1.x + c1.w * 0.5, c1.y + c1.h / 2);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + 40, from.y, { steps: 6 });
      await until(() => page.evaluate(() => 'c1' in window.__mini.over()));
      await page.keyboard.press('Escape');
      await page.mouse.move(from.x + 80, from.y, { steps: 4 });
      await page.mouse.up();
      await page.waitForTimeout(200);
      assert.deepEqual(await page.evaluate(() => window.__mini.over()), {});
      assert.deepEqual((await edits(page)).map((e) => e.op), ['sel']);
    } finally {
      await close();
    }
  });

  it('trims the right edge and snaps the end to another clip', async () => {
    const { page, close, at, rect, geom } = await openOn(show());
    try {
      const c1 = rect('c1');
      // The end of c1 is at 150; c2 starts at 200: 48 frames of pull land within the snap radius.
      const from = at(c1.x + c1.w - 2, c1.y + c1.h / 2);
      await drag(page, from, { x: from.x + (48 * geom.ppf) / geom.dpr, y: from.y });
      await until(async () => (await edits(page)).some((e) => e.op === 'move'));
      const move = (await edits(page)).find((e) => e.op === 'move');
      assert.deepEqual(move.p, { c1: { s: 50, d: 150, tr: 'v1' } });
    } finally {
      await close();
    }
  });

  it('scrubs from the ruler sending each new frame once, and not at all while LTC is read', async () => {
    const live = await openOn(show());
    try {
      const { page, at, geom } = live;
      await drag(page, at(geom.labelW + 100, 5), at(geom.labelW + 300, 5));
      await until(async () => (await actions(page)).length > 0);
      await page.waitForTimeout(100);
      const sent = await actions(page);
      assert.ok(sent.every((a) => /^scrub:f1:\d+$/.test(a)), sent.join(' '));
      assert.equal(sent.at(-1), `scrub:f1:${Math.round(300 / geom.ppf)}`);
      // A frame goes out once while the pointer moves; the release repeats the last one.
      const moving = sent.slice(0, -1);
      assert.ok(moving.length > 1 && moving.every((a, i) => i === 0 || a !== moving[i - 1]), sent.join(' '));
    } finally {
      await live.close();
    }
    const ltc = await openOn(show({ ltc: true }));
    try {
      const { page, at, geom } = ltc;
      await drag(page, at(geom.labelW + 100, 5), at(geom.labelW + 300, 5));
      await page.waitForTimeout(200);
      assert.deepEqual(await actions(page), []);
    } finally {
      await ltc.close();
    }
  });

  it('selects what a marquee touches, with Shift, as one "sel" edit on release', async () => {
    const { page, close, at, rect } = await openOn(show());
    try {
      const c2 = rect('c2');
      const m1 = rect('m1');
      await page.keyboard.down('Shift');
      await drag(page, at(c2.x + c2.w + 20, c2.y + 5), at(c2.x + c2.w - 5, m1.y + 5));
      await page.keyboard.up('Shift');
      await until(async () => (await edits(page)).length > 0);
      const sent = await edits(page);
      assert.equal(sent.length, 1);
      assert.equal(sent[0].op, 'sel');
      assert.deepEqual([...sent[0].ids].sort(), ['c2', 'm1']);
    } finally {
      await close();
    }
  });

  it('steps the zoom with its buttons and keeps it', async () => {
    const { page, close } = await openOn(show());
    try {
      const label = () => page.textContent('[data-testid=mini-zoom-label]');
      assert.equal(await label(), 'all');
      assert.equal(await page.isDisabled('[data-testid=mini-zoom-out]'), true);
      await page.click('[data-testid=mini-zoom-in]');
      await page.click('[data-testid=mini-zoom-in]');
      assert.equal(await label(), '60s');
      await until(() => page.evaluate(() => window.__mini.geom().span === 60 * 25));
      await page.click('[data-testid=mini-zoom-out]');
      assert.equal(await label(), '120s');
      const stored = await page.evaluate(() => [localStorage.getItem('orvl.mini.zoom'), localStorage.getItem('orvl.mini.zoom.s')]);
      assert.deepEqual(stored, ['120', 'true']);
      await page.click('[data-testid=mini-zoom-out]');
      assert.equal(await label(), 'all');
    } finally {
      await close();
    }
  });

  it('zooms with Ctrl+wheel around the playhead and pans with the wheel once zoomed', async () => {
    const { page, close, at, geom } = await openOn(show());
    try {
      const centre = at(geom.labelW + 200, geom.rulerH + 20);
      await page.mouse.move(centre.x, centre.y);
      await page.mouse.wheel(0, 100); // without Ctrl and unzoomed: nothing moves
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, -60);
      await page.keyboard.up('Control');
      // The whole folder is 14 s (content to 300 frames + 2 s at 25 fps): 14 × e^(-0.21) ≈ 11.3 s.
      await until(async () => (await page.textContent('[data-testid=mini-zoom-label]')) === '11s');
      const zoomed = await until(() => page.evaluate(() => window.__mini.geom().span !== window.__mini.geom().fit && window.__mini.geom()));
      assert.ok(Math.abs(zoomed.playheadX - geom.playheadX) < 1, `${zoomed.playheadX} vs ${geom.playheadX}`);
      await page.mouse.wheel(0, 100);
      const panned = await until(() => page.evaluate((v) => window.__mini.geom().viewStart !== v && window.__mini.geom(), zoomed.viewStart));
      assert.ok(Math.abs(panned.viewStart - (zoomed.viewStart + (100 * 0.6 * geom.dpr) / zoomed.ppf)) < 0.01);
    } finally {
      await close();
    }
  });

  it('draws only when something it shows changed', async () => {
    const { page, close } = await openOn(show());
    try {
      // Fonts arriving redraw once; after that, with the playhead standing, nothing changes.
      await page.evaluate(() => document.fonts.ready);
      let first = -1;
      await until(async () => {
        const before = await page.evaluate(() => window.__mini.draws());
        await page.waitForTimeout(150);
        first = await page.evaluate(() => window.__mini.draws());
        return first === before;
      });
      await page.waitForTimeout(400);
      assert.equal(await page.evaluate(() => window.__mini.draws()), first);
      await page.evaluate(() => window.__mini.redraw());
      await until(() => page.evaluate((n) => window.__mini.draws() > n, first));
    } finally {
      await close();
    }
  });
});
