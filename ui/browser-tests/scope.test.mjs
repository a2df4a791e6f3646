// The input scope in a real browser with the mock host: scopes mounted together share one
// 70 ms scope_get timer, the scope goes on with the store's LTC input at the first and off at
// the last unmount, and each canvas shows the picture (tests/scope-page).
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { callsOf, until, useTestPageAndBrowser } from './harness.mjs';

const PAGE = fileURLToPath(new URL('../tests/scope-page', import.meta.url));
const env = useTestPageAndBrowser(PAGE);

const LTC_PICTURE = {
  ok: true,
  level: 0.5,
  wave: Array.from({ length: 96 }, (_, i) => (i % 2 ? [-0.5, 0.5] : [-0.4, 0.4])),
  edges: 2000,
  looksLtc: true,
  tc: '00:00:01:00',
  device: 'Mock input',
  error: null,
};

const sets = (calls) => calls.filter((c) => c.cmd === 'scope_set').map((c) => c.args);
const gets = (calls) => calls.filter((c) => c.cmd === 'scope_get');
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));

describe('input scopes with the mock host', () => {
  it('two mounted scopes share one timer and the last unmount turns the scope off', async () => {
    const t = await env.open('/', { replies: { scope_get: LTC_PICTURE } });
    try {
      const { page, errors } = t;
      await page.waitForFunction(() => typeof window.__setScopes === 'function');
      await page.evaluate(() => {
        const store = window.__store;
        store.setState({ ltc: { ...store.getState().ltc, audioInput: 'Line In', channel: 'Input channel 2' } });
        window.__setScopes(2);
      });
      await until(async () => (await page.locator('canvas[data-ltc="1"]').count()) === 2);

      // Over a stretch of about a second, one 70 ms timer asks about 14 times; two would ask 28.
      const startCount = gets(await callsOf(page)).length;
      const startedAt = await page.evaluate(() => performance.now());
      await pause(1050);
      const now = await page.evaluate(() => performance.now());
      const asked = gets(await callsOf(page)).length - startCount;
      const rounds = (now - startedAt) / 70;
      assert.ok(asked >= rounds * 0.5 && asked <= rounds + 2, `${asked} scope_get in ${rounds.toFixed(1)} periods`);
      assert.deepEqual(sets(await callsOf(page)), [{ on: true, device: 'Line In', channel: 'Input channel 2' }]);

      for (const title of await page.locator('canvas[data-ltc]').evaluateAll((all) => all.map((c) => c.title))) {
        assert.equal(title, 'LTC input\nMock input · level 50% · LTC timecode detected 00:00:01:00');
      }

      // A new channel reaches the back end while the scope runs.
      await page.evaluate(() => {
        const store = window.__store;
        store.setState({ ltc: { ...store.getState().ltc, channel: 'Input channel 1' } });
      });
      assert.deepEqual(sets(await callsOf(page)).at(-1), { on: true, device: 'Line In', channel: 'Input channel 1' });

      await page.evaluate(() => window.__setScopes(1));
      await pause(200);
      assert.equal(sets(await callsOf(page)).length, 2, 'the scope stays on while one scope is shown');
      assert.equal(await page.locator('canvas[data-ltc="1"]').count(), 1);

      await page.evaluate(() => window.__setScopes(0));
      await until(async () => sets(await callsOf(page)).length === 3);
      const calls = await callsOf(page);
      assert.deepEqual(sets(calls).at(-1), { on: false, device: '', channel: '' });
      const offAt = calls.findLast((c) => c.cmd === 'scope_set').at;
      await pause(300);
      assert.deepEqual(
        gets(await callsOf(page)).filter((c) => c.at > offAt),
        [],
        'no scope_get after the scope went off',
      );
      // The bare test page has no favicon; anything else that goes wrong is a fault.
      assert.deepEqual(errors.filter((e) => !e.startsWith('Failed to load resource')), []);
    } finally {
      await t.close();
    }
  });

  it('shows "no result" when the back end answers nothing', async () => {
    const t = await env.open('/', { failing: ['scope_get'] });
    try {
      const { page } = t;
      await page.waitForFunction(() => typeof window.__setScopes === 'function');
      await page.evaluate(() => window.__setScopes(1));
      await until(async () => gets(await callsOf(page)).length >= 2);
      const canvas = page.locator('canvas[data-ltc]');
      assert.equal(await canvas.getAttribute('data-ltc'), '0');
      assert.equal(await canvas.getAttribute('title'), 'LTC input\nNO SIGNAL');
    } finally {
      await t.close();
    }
  });
});
