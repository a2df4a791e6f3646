// The main window's keyboard transport in Chromium with the mock host: real key presses, the
// clock commands the page sends, and the store they leave behind.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, useDistAndBrowser, until } from './harness.mjs';

const env = useDistAndBrowser();

const CLOCK = ['tc_start', 'tc_stop', 'tc_seek', 'tc_set_fps', 'tc_set_offset'];
const SAVED_PATH = '/shows/keys.orvl';

/** The main window with the debug handle, its save dialog answering SAVED_PATH. */
async function openApp() {
  const opened = await env.open('/?debug', { replies: { save_dialog: SAVED_PATH } });
  await opened.page.waitForSelector('[data-testid=app]');
  // The transport registers itself once the window is up.
  await until(() => opened.page.evaluate(() => !!window.__ORVL__?.useStore?.getState()._transport));
  return opened;
}

const transportState = (page) =>
  page.evaluate(() => {
    const s = window.__ORVL__.useStore.getState();
    return { mode: s.transportMode, running: s.running, frame: s.currentFrame, playing: s.playingFolderId };
  });

const clockCalls = async (page) => (await callsOf(page)).filter((call) => CLOCK.includes(call.cmd));

/** The page-clock instants of the keydowns the window receives. */
const recordKeydowns = (page) =>
  page.evaluate(() => {
    window.__keydowns = [];
    const note = (event) => window.__keydowns.push({ key: event.key, at: event.timeStamp });
    window.addEventListener('keydown', note, true);
  });

describe('keyboard transport', { timeout: 180000 }, () => {
  it('two Spaces within 180 ms toggle once; the next Space pauses', async () => {
    // A loaded machine can deliver the two presses further apart than the window they test; such
    // a pair tests nothing, so it is tried again on a fresh page.
    let opened;
    let start;
    const gaps = [];
    for (let attempt = 0; attempt < 4; attempt++) {
      opened = await openApp();
      await recordKeydowns(opened.page);
      start = (await clockCalls(opened.page)).length;
      await opened.page.keyboard.press('Space');
      await opened.page.keyboard.press('Space');
      const [first, second] = await opened.page.evaluate(() => window.__keydowns);
      gaps.push(second.at - first.at);
      if (second.at - first.at < 180) break;
      await opened.close();
      opened = null;
    }
    assert.ok(opened, `the two presses were never within 180 ms: ${gaps.join(', ')} ms apart`);
    const { page, errors, close } = opened;
    try {

      await until(async () => (await clockCalls(page)).some((call) => call.cmd === 'tc_start'));
      assert.deepEqual(
        (await clockCalls(page)).slice(start).map((call) => call.cmd),
        ['tc_stop', 'tc_set_fps', 'tc_set_offset', 'tc_seek', 'tc_seek', 'tc_start'],
      );
      assert.equal((await transportState(page)).mode, 'playing');

      await page.waitForTimeout(200);
      const before = (await clockCalls(page)).length;
      await page.keyboard.press('Space');
      await until(async () => (await transportState(page)).mode === 'paused');
      const after = (await clockCalls(page)).slice(before).map((call) => call.cmd);
      assert.deepEqual(after, ['tc_stop', 'tc_seek']);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('with LTC read, Space, Home and the arrows do nothing and Ctrl+S saves', async () => {
    const { page, errors, close } = await openApp();
    try {
      await page.evaluate(() => {
        const store = window.__ORVL__.useStore;
        store.setState({ currentFrame: 120, ltc: { ...store.getState().ltc, reading: true } });
      });
      const before = await transportState(page);
      const sentBefore = (await clockCalls(page)).length;

      for (const key of ['Space', 'Home', 'ArrowRight', 'ArrowLeft', 'Shift+ArrowRight']) {
        await page.keyboard.press(key);
        await page.waitForTimeout(200);
      }
      assert.deepEqual(await transportState(page), before);
      assert.equal((await clockCalls(page)).length, sentBefore);

      await page.keyboard.press('Control+s');
      const saved = await until(async () => (await callsOf(page)).find((call) => call.cmd === 'save_project_file'));
      assert.equal(saved.args.path, SAVED_PATH);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('Home and the arrows move the playhead without LTC', async () => {
    const { page, errors, close } = await openApp();
    try {
      await page.evaluate(() => window.__ORVL__.useStore.setState({ currentFrame: 200, fps: 25 }));
      const start = (await clockCalls(page)).length;
      await page.keyboard.press('ArrowLeft');
      await until(async () => (await transportState(page)).frame === 175);
      await page.keyboard.press('Shift+ArrowRight');
      await until(async () => (await transportState(page)).frame === 300);
      await page.keyboard.press('Home');
      await until(async () => (await transportState(page)).frame === 0);
      const seeks = (await clockCalls(page))
        .slice(start)
        .filter((call) => call.cmd === 'tc_seek').map((call) => call.args.frame);
      assert.deepEqual(seeks, [175, 300, 0]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
