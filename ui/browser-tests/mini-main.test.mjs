// The main window's side of the mini window in Chromium with the mock host: whether the mini
// window is open (asked at mount, then told by "mini-window"), the edits it sends, applied only
// while it is open, and the mini state published for it only while it is open.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, useDistAndBrowser, until } from './harness.mjs';

const env = useDistAndBrowser();

const published = (page) =>
  callsOf(page).then((calls) => calls.filter((c) => c.cmd === 'mini_set_state').map((c) => JSON.parse(c.args.json)));
const folderCount = (page) => page.evaluate(() => window.__ORVL__.useStore.getState().folders.length);
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));

describe('main window and the mini window', { timeout: 360000 }, () => {
  it('hands the back end the show as it is now before it asks for the mini window', async () => {
    const { page, errors, close } = await env.open('/?debug', { replies: { mini_toggle: true } });
    try {
      await page.waitForSelector('[data-testid=tb-mini]');
      await page.evaluate(() => window.__ORVL__.useStore.getState().addFolder('Encore'));
      const before = (await callsOf(page)).length;
      await page.click('[data-testid=tb-mini]');
      const calls = await until(async () => {
        const all = (await callsOf(page)).slice(before);
        return all.some((c) => c.cmd === 'mini_toggle') ? all : null;
      });
      const cmds = calls.map((c) => c.cmd).filter((cmd) => cmd.startsWith('mini_'));
      assert.deepEqual(cmds.slice(0, 2), ['mini_set_state', 'mini_toggle']);
      assert.equal(JSON.parse(calls.find((c) => c.cmd === 'mini_set_state').args.json).folders.length, 2);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('publishes and applies edits only while the mini window is open', async () => {
    const { page, errors, close } = await env.open('/?debug', { replies: { mini_is_open: true } });
    try {
      await page.waitForSelector('[data-testid=app]');
      // Open at mount: the whole state goes out once, then nothing while nothing changes.
      const [first] = await until(async () => ((await published(page)).length > 0 ? published(page) : null));
      assert.equal(first.active, await page.evaluate(() => window.__ORVL__.useStore.getState().activeFolderId));
      assert.equal(first.ack, 0);
      await pause(500);
      assert.equal((await published(page)).length, 1);

      await page.evaluate(() => window.__ORVL__.useStore.getState().addFolder('Encore'));
      await until(async () => (await published(page)).at(-1).folders.length === 2);
      await page.evaluate(() => window.__emit('mini-edit', '{"op":"sel","ids":[],"n":5}'));
      await until(async () => (await published(page)).at(-1).ack === 5);

      // Closed: edits are not heard and nothing is published.
      await page.evaluate(() => window.__emit('mini-window', false));
      await until(() => page.evaluate(() => !window.__ORVL__.useStore.getState().miniOpen));
      const sent = (await published(page)).length;
      // Heard, this undo would take the new folder away again.
      await page.evaluate(() => window.__emit('mini-edit', '{"op":"undo","n":9}'));
      await pause(400);
      assert.equal((await published(page)).length, sent);
      assert.equal(await folderCount(page), 2);

      // Open again: the unchanged state goes out whole, and the ignored edit left no ack behind.
      await page.evaluate(() => window.__emit('mini-window', true));
      const reopened = await until(async () => {
        const all = await published(page);
        return all.length > sent ? all.at(-1) : null;
      });
      assert.equal(reopened.folders.length, 2);
      assert.equal(reopened.ack, 5);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
