// The keyframe editor in a real browser, on a test page of its own: one Float clip 404 px wide
// on a lane 40 px high over the real store (the editor is 28 px high: x = 2 + 400 t,
// y = 2 + 24 (1 - v) for a 0..1 spec). Gestures go through page.mouse.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { useTestPageAndBrowser } from './harness.mjs';

const PAGE = fileURLToPath(new URL('../tests/keyframes-page', import.meta.url));
const env = useTestPageAndBrowser(PAGE);

const SHOT = fileURLToPath(new URL('../test-results/keyframes-dragged.png', import.meta.url));
const UNIT = { kind: 'float', min: 0, max: 1, def: 0.5 };
const INT = { kind: 'int', min: 0, max: 10, def: 0 };

/** Opens the page seeded with `seed`; `at(t, v)` is the client point of a curve position. */
async function open(seed, spec = UNIT) {
  const opened = await env.open('/', {}, { viewport: { width: 800, height: 400 } });
  const { page } = opened;
  await page.waitForFunction(() => window.__kf);
  await page.evaluate((s) => window.__kf.seed(s), { ...seed, spec });
  const box = await page.getByTestId('kf-editor').boundingBox();
  assert.equal(box.height, 28);
  const lo = spec.min ?? 0;
  const span = (spec.max ?? 1) - lo;
  const at = (t, v) => ({ x: box.x + 2 + 400 * t, y: box.y + 2 + 24 * (1 - (v - lo) / span) });
  const state = () =>
    page.evaluate(() => {
      const s = window.__kf.store.getState();
      return {
        points: s.clips[window.__kf.clipId].keyframes,
        history: s._history.length,
        selected: s.selectedKeyframeIdx,
        focused: s.focusedPanel,
      };
    });
  return { ...opened, box, at, state };
}

/** A drag of the point at `from` through `steps` pointer moves to `to`, not yet released. */
async function dragTo(page, from, to, steps = 8) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  // Let the last animation frame write.
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
}

const FOUR = [
  { t: 0, v: 0 },
  { t: 0.3, v: 0.2 },
  { t: 0.6, v: 0.8 },
  { t: 1, v: 1 },
];

describe('keyframe editor', () => {
  it('a double-click at the clip start adds a point at t 0.005, selected, in one undo step', async () => {
    const { page, box, state, errors, close } = await open({ keyframes: [] });
    await page.mouse.dblclick(box.x + 1, box.y + 14);
    const after = await state();
    assert.equal(after.points.length, 3);
    assert.deepEqual(after.points[1], { t: 0.005, v: 0.5 });
    assert.deepEqual([after.points[0].t, after.points[2].t], [0, 1]);
    assert.deepEqual(after.selected.idx, [1]);
    assert.equal(after.history, 1);
    // The same spot again: the new point lies within 0.002, nothing is added.
    await page.mouse.dblclick(box.x + 1, box.y + 14);
    assert.equal((await state()).points.length, 3);
    assert.deepEqual(errors, []);
    await close();
  });

  it('a middle point dragged past its neighbour stops 0.002 before it; release commits one step', async () => {
    const { page, at, state, errors, close } = await open({ keyframes: FOUR });
    await dragTo(page, at(0.3, 0.2), at(0.5, 0.5));
    // Thirty moves inside one frame make one store write.
    const writes = await page.evaluate(async (to) => {
      let count = 0;
      const unsubscribe = window.__kf.store.subscribe((s, p) => {
        if (s.clips !== p.clips) count += 1;
      });
      for (let i = 1; i <= 30; i += 1) {
        window.dispatchEvent(new PointerEvent('pointermove', { clientX: to.x - 30 + i, clientY: to.y }));
      }
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      unsubscribe();
      return count;
    }, at(0.9, 0.5));
    assert.equal(writes, 1);
    await page.mouse.move(at(0.9, 0.5).x, at(0.9, 0.5).y);
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    const during = await state();
    assert.ok(Math.abs(during.points[1].t - 0.598) < 1e-9, `t ${during.points[1].t}`);
    assert.equal(during.points[1].v, 0.5);
    assert.equal(during.history, 0, 'nothing is committed before the release');
    await page.mouse.up();
    const done = await state();
    assert.ok(Math.abs(done.points[1].t - 0.598) < 1e-9);
    assert.deepEqual([done.points[0], done.points[2], done.points[3]], [FOUR[0], FOUR[2], FOUR[3]]);
    assert.equal(done.history, 1);
    assert.equal(done.focused, 'clips');
    assert.deepEqual(done.selected.idx, [1]);
    await page.screenshot({ path: SHOT, clip: { x: 90, y: 90, width: 430, height: 60 } });
    await page.evaluate(() => window.__kf.store.getState().undo());
    assert.deepEqual((await state()).points, FOUR);
    assert.deepEqual(errors, []);
    await close();
  });

  it('the first point stays at t 0 while dragged; only its value changes', async () => {
    const { page, at, state, close } = await open({ keyframes: FOUR });
    await dragTo(page, at(0, 0), at(0.4, 0.75));
    await page.mouse.up();
    const { points } = await state();
    assert.deepEqual(points[0], { t: 0, v: 0.75 });
    assert.deepEqual(points.slice(1), FOUR.slice(1));
    await close();
  });

  it('Escape mid-drag restores the points of the press', async () => {
    const { page, at, state, close } = await open({ keyframes: FOUR });
    await dragTo(page, at(0.6, 0.8), at(0.45, 0.1));
    assert.notDeepEqual((await state()).points, FOUR);
    await page.keyboard.press('Escape');
    await page.mouse.up();
    assert.deepEqual((await state()).points, FOUR);
    await close();
  });

  it('a point resting 1.5 s mid-drag and then cancelled with Escape leaves no undo step', async () => {
    const { page, at, state, close } = await open({ keyframes: FOUR });
    await dragTo(page, at(0.6, 0.8), at(0.45, 0.1));
    await page.waitForTimeout(1500);
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await page.waitForTimeout(1000);
    const after = await state();
    assert.deepEqual(after.points, FOUR);
    assert.equal(after.history, 0);
    await close();
  });

  it('with an int spec dragged values are whole numbers; a 0..1 spec keeps four decimals', async () => {
    const ints = [
      { t: 0, v: 0 },
      { t: 0.5, v: 5 },
      { t: 1, v: 10 },
    ];
    const { page, box, at, state, close } = await open({ keyframes: ints }, INT);
    // 9 px below the top of the range: 6.25, which a float spec would keep.
    await dragTo(page, at(0.5, 5), { x: box.x + 202, y: box.y + 2 + 9 });
    const { points } = await state();
    assert.equal(points[1].v, 6);
    await page.mouse.up();
    const readouts = await page.getByTestId('kf-readout').allTextContents();
    assert.ok(readouts.length > 0 && readouts.every((text) => /^\d+$/.test(text)), readouts.join(' '));
    await close();

    const unit = await open({ keyframes: FOUR });
    // 7 px below the top: 17/24 = 0.708333…
    await dragTo(unit.page, unit.at(0.3, 0.2), { x: unit.box.x + 122, y: unit.box.y + 2 + 7 });
    await unit.page.mouse.up();
    assert.equal((await unit.state()).points[1].v, 0.7083);
    await unit.close();
  });

  it('Delete is disabled on a lone first or last point, enabled inside and for several', async () => {
    const three = [
      { t: 0, v: 0.5 },
      { t: 0.5, v: 0.5 },
      { t: 1, v: 0.5 },
    ];
    const { page, at, state, errors, close } = await open({ keyframes: three });
    const menuDelete = async (point) => {
      await page.mouse.click(point.x, point.y, { button: 'right' });
      const item = page.getByTestId('kf-delete');
      await item.waitFor();
      return { disabled: await item.isDisabled(), label: await item.textContent() };
    };
    assert.deepEqual(await menuDelete(at(0, 0.5)), { disabled: true, label: 'Delete point' });
    await page.keyboard.press('Escape');
    assert.deepEqual(await menuDelete(at(1, 0.5)), { disabled: true, label: 'Delete point' });
    await page.keyboard.press('Escape');
    assert.deepEqual((await state()).selected.idx, [2], 'the right-clicked point becomes the selected one');

    // The first point together with the middle one: the menu acts on the two.
    await page.mouse.click(at(0, 0.5).x, at(0, 0.5).y);
    await page.keyboard.down('Shift');
    await page.mouse.click(at(0.5, 0.5).x, at(0.5, 0.5).y);
    await page.keyboard.up('Shift');
    assert.deepEqual((await state()).selected.idx, [0, 1]);
    assert.deepEqual(await menuDelete(at(0, 0.5)), { disabled: false, label: 'Delete 2 points' });
    await page.getByTestId('kf-delete').click();
    // The store keeps the first point: only the middle one goes.
    assert.deepEqual((await state()).points, [three[0], three[2]]);
    assert.deepEqual(errors, []);
    await close();
  });

  it('copy and paste through the menus; a clip without a curve keeps its shown ends', async () => {
    const { page, at, state, errors, close } = await open({ keyframes: FOUR });
    const choose = async (point, testid) => {
      await page.mouse.click(point.x, point.y, { button: 'right' });
      await page.getByTestId(testid).click();
    };
    await page.mouse.click(at(0.5, 0.1).x, at(0.5, 0.1).y, { button: 'right' });
    assert.equal(await page.getByTestId('kf-paste-point-here').isDisabled(), true, 'nothing copied yet');
    await page.keyboard.press('Escape');
    await choose(at(0.3, 0.2), 'kf-copy');
    await choose(at(0.3, 0.2), 'kf-paste-here');
    const pasted = (await state()).points[2];
    assert.ok(Math.abs(pasted.t - 0.34) < 1e-9 && pasted.v === 0.2, JSON.stringify(pasted));

    // A clip without stored points shows two default ends; a point pasted into it joins them.
    await page.evaluate(() => {
      const kf = window.__kf;
      const board = kf.store.getState().keyframeClipboard;
      kf.seed({ keyframes: [] });
      kf.store.setState({ keyframeClipboard: board });
    });
    await page.mouse.click(at(0, 0.5).x, at(0, 0.5).y, { button: 'right' });
    assert.equal(await page.getByTestId('kf-copy').isDisabled(), true, 'the shown ends are not stored');
    await page.keyboard.press('Escape');
    await choose(at(0.5, 0.1), 'kf-paste-point-here');
    assert.deepEqual((await state()).points, [
      { t: 0, v: 0.5 },
      { t: 0.5, v: 0.2 },
      { t: 1, v: 0.5 },
    ]);
    assert.deepEqual(errors, []);
    await close();
  });

  it('on a clip that is not selected no points show and a press goes to the clip', async () => {
    const { page, at, state, close } = await open({ keyframes: FOUR, selected: false });
    assert.equal(await page.getByTestId('kf-point').count(), 0);
    await page.mouse.move(at(0.3, 0.2).x, at(0.3, 0.2).y);
    await page.mouse.down();
    await page.mouse.move(at(0.5, 0.5).x, at(0.5, 0.5).y, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.__kf.clipPresses), 1);
    assert.deepEqual((await state()).points, FOUR);
    await close();
  });
});
