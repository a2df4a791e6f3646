import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, useDistAndBrowser, until } from './harness.mjs';

const env = useDistAndBrowser();

describe('main page', { timeout: 360000 }, () => {
  it('renders in the dark skin and hands the back end its 20 native texts', async () => {
    const { page, errors, close } = await env.open('/');
    try {
      // The file operations title the window after the show.
      await until(async () => (await page.title()) === 'Untitled — Orvalis');
      assert.equal(await page.getAttribute('html', 'data-mode'), 'dark');
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      await page.waitForSelector('[data-testid=app]');

      const sent = await until(async () => (await callsOf(page)).filter((c) => c.cmd === 'set_ui_strings'));
      assert.equal(sent.length, 1);
      const keys = Object.keys(sent[0].args.strings);
      assert.equal(keys.length, 20);
      assert.ok(keys.every((k) => k.startsWith('native.')), keys.join(', '));
      assert.equal(sent[0].args.strings['native.quitNow'], 'Quit');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // The attach waits about 3 s for a host before it gives up.
  const arrivals = [
    ['present at load', { delayMs: 0 }, true],
    ['appearing a second late', { delayMs: 1000 }, true],
    ['never there (plain browser)', null, false],
  ];
  for (const [name, host, talks] of arrivals) {
    it(`finds the back end ${name}`, async () => {
      const { page, errors, close } = await env.open('/?debug', host);
      try {
        await page.waitForSelector('[data-testid=app]');
        assert.equal(await page.evaluate(() => window.__ORVL__.bridge.whenReady()), talks);
        if (talks) {
          await until(async () => (await callsOf(page)).some((c) => c.cmd === 'set_ui_strings'));
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  it('acknowledges a quit request before anything else and quits only when told', async () => {
    const { page, errors, close } = await env.open('/?debug');
    try {
      await until(async () => (await callsOf(page)).some((c) => c.cmd === 'set_ui_strings'));
      // The listener is registered once the back end is known.
      assert.equal(await page.evaluate(() => window.__ORVL__.bridge.whenReady()), true);
      await page.waitForSelector('[data-testid=app]');
      // The OSC listener starts on a timer of its own once the page is up: let it go first, so
      // that on a slow machine it cannot fall between the quit request and its acknowledgement.
      await until(async () => (await callsOf(page)).some((c) => c.cmd === 'osc_start_listener'));

      // With the main window up, its file operations ask (a clean show: the plain question).
      for (const [button, expectQuit] of [['no', false], ['yes', true]]) {
        // Marked in the same task as the request: the status polls run on timers of their own,
        // and on a busy machine one came due between a mark taken apart and the request.
        const mark = await page.evaluate(() => {
          const before = window.__calls.length;
          window.__emit('quit-requested', null);
          return before;
        });
        await page.waitForSelector('[data-testid=dialog]');
        // The input scope's poll runs on its own timer and may fall in between.
        const onScreen = (await callsOf(page))
          .slice(mark)
          .map((c) => c.cmd)
          .filter((cmd) => cmd !== 'scope_get');
        assert.equal(onScreen[0], 'quit_ack', onScreen.join(', '));
        assert.equal(
          await page.textContent('[data-testid=dialog-message]'),
          'Are you sure you want to quit the application?',
        );

        await page.click(`[data-testid=dialog-${button}]`);
        await page.waitForSelector('[data-testid=dialog]', { state: 'detached' });
        if (expectQuit) {
          await until(async () => (await callsOf(page)).slice(mark).some((c) => c.cmd === 'confirm_quit'));
        } else {
          await new Promise((ok) => setTimeout(ok, 200));
          const all = (await callsOf(page)).slice(mark).map((c) => c.cmd);
          assert.ok(!all.includes('confirm_quit'), all.join(', '));
        }
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
