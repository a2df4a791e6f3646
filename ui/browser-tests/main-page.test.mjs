import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { callsOf, launchChromium, openPage, serveDist, until } from './harness.mjs';

let server;
let browser;
before(async () => {
  server = await serveDist();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

describe('main page', { timeout: 60000 }, () => {
  it('renders in the dark skin and hands the back end its 20 native texts', async () => {
    const { page, errors, close } = await openPage(browser, server.origin, '/');
    try {
      assert.equal(await page.title(), 'Orvalis');
      assert.equal(await page.getAttribute('html', 'data-mode'), 'dark');
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      assert.equal(await page.textContent('[data-testid=product-name]'), 'Orvalis');
      await page.waitForSelector('[data-testid=backend-status][data-state=present]');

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
    ['present at load', { delayMs: 0 }, 'present', true],
    ['appearing a second late', { delayMs: 1000 }, 'present', true],
    ['never there (plain browser)', null, 'absent', false],
  ];
  for (const [name, host, state, talks] of arrivals) {
    it(`finds the back end ${name}`, async () => {
      const { page, errors, close } = await openPage(browser, server.origin, '/', host);
      try {
        await page.waitForSelector(`[data-testid=backend-status][data-state=${state}]`, { timeout: 8000 });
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
    const { page, errors, close } = await openPage(browser, server.origin, '/');
    try {
      await until(async () => (await callsOf(page)).some((c) => c.cmd === 'set_ui_strings'));
      // The listener is registered once the back end is known; wait for the page to settle.
      await page.waitForSelector('[data-testid=backend-status][data-state=present]');
      const before = (await callsOf(page)).length;

      for (const [button, expectQuit] of [['cancel', false], ['quit', true]]) {
        const mark = (await callsOf(page)).length;
        await page.evaluate(() => window.__emit('quit-requested', null));
        await page.waitForSelector('[data-testid=dialog]');
        const onScreen = (await callsOf(page)).slice(mark).map((c) => c.cmd);
        assert.deepEqual(onScreen, ['quit_ack']);
        assert.equal(await page.textContent('[data-testid=dialog-message]'), 'Quit the application?');

        await page.click(`[data-testid=dialog-${button}]`);
        await page.waitForSelector('[data-testid=dialog]', { state: 'detached' });
        if (expectQuit) {
          await until(async () => (await callsOf(page)).slice(mark).some((c) => c.cmd === 'confirm_quit'));
        }
        const all = (await callsOf(page)).slice(mark).map((c) => c.cmd);
        assert.deepEqual(all, expectQuit ? ['quit_ack', 'confirm_quit'] : ['quit_ack']);
      }
      assert.ok(before > 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('toggles the mini window and follows its open and close events', async () => {
    const host = { replies: { mini_toggle: true, mini_is_open: false } };
    const { page, errors, close } = await openPage(browser, server.origin, '/', host);
    try {
      await page.waitForSelector('[data-testid=mini-state][data-open="0"]');
      await page.click('[data-testid=mini-toggle]');
      await page.waitForSelector('[data-testid=mini-state][data-open="1"]');
      const toggles = (await callsOf(page)).filter((c) => c.cmd === 'mini_toggle');
      assert.deepEqual(toggles.map((c) => c.args), [{ show: null }]);

      // The user closed the mini window with its own close button.
      await page.evaluate(() => window.__emit('mini-window', false));
      await page.waitForSelector('[data-testid=mini-state][data-open="0"]');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows the back end's text when the mini window cannot be opened", async () => {
    const { page, close } = await openPage(browser, server.origin, '/', { failing: ['mini_toggle'] });
    try {
      await page.waitForSelector('[data-testid=backend-status][data-state=present]');
      await page.click('[data-testid=mini-toggle]');
      assert.equal(await (await page.waitForSelector('[data-testid=mini-error]')).textContent(), 'mini_toggle failed');
      assert.equal(await page.getAttribute('[data-testid=mini-state]', 'data-open'), '0');
    } finally {
      await close();
    }
  });
});
