import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, pixelDifference, useDistAndBrowser, until } from './harness.mjs';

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

  // The glows, the page's own and the decorative layer's discs, are drawn once into an image so
  // that a repaint copies them; the image must look like the style sheet's gradients it stands
  // for, for every accent and window size.
  it('draws the background glows into an image that looks like the style sheet, again after an accent change and a resize', async () => {
    const { page, errors, close } = await env.open('/', {}, { viewport: { width: 1200, height: 800 } });
    try {
      await page.waitForSelector('[data-testid=app]');
      await page.addStyleTag({ content: '#root { visibility: hidden; } .liquid-bg { visibility: visible; }' });
      const imageUrl = () => page.evaluate(() => document.body.style.backgroundImage);
      // The image as shown (the discs' layer hidden under it), then the style sheet's own
      // gradients without it.
      const both = async () => {
        const image = await page.screenshot();
        assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.liquid-bg')).display), 'none');
        const url = await imageUrl();
        await page.evaluate(() => {
          document.body.style.backgroundImage = '';
          document.body.removeAttribute('data-glows-drawn');
        });
        const sheet = await page.screenshot();
        await page.evaluate((shown) => {
          document.body.style.backgroundImage = shown;
          document.body.setAttribute('data-glows-drawn', '');
        }, url);
        return { image, sheet };
      };
      const alike = async ({ image, sheet }, what) => {
        const diff = await pixelDifference(page, sheet, image, 3);
        assert.ok(diff.sizeMatches && diff.fraction < 0.001, `${what}: ${(diff.fraction * 100).toFixed(2)} % of the pixels differ`);
      };

      const first = await until(async () => ((await imageUrl()).startsWith('url("blob:') ? imageUrl() : null));
      const blue = await both();
      await alike(blue, 'at start');

      // A red accent: the top right glow changes colour, and the image with it.
      await page.evaluate(() => document.documentElement.style.setProperty('--accent-rgb', '255,40,40'));
      const red = await until(async () => {
        const url = await imageUrl();
        return url !== first && url.startsWith('url("blob:') ? url : null;
      });
      const redShots = await both();
      await alike(redShots, 'after the accent change');
      const stale = await pixelDifference(page, redShots.sheet, blue.image, 3);
      assert.ok(stale.fraction > 0.05, 'the old image would have shown the old accent');

      await page.setViewportSize({ width: 900, height: 700 });
      const resized = await until(async () => {
        const url = await imageUrl();
        return url !== red && url.startsWith('url("blob:') ? url : null;
      });
      await alike(await both(), 'after the resize');

      // Under 783 px the discs' first stops fall before their centres.
      await page.setViewportSize({ width: 700, height: 500 });
      await until(async () => {
        const url = await imageUrl();
        return url !== resized && url.startsWith('url("blob:');
      });
      await alike(await both(), 'in a small window');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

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
