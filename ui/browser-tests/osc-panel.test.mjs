// The Address OSC panel and the OSC monitor in the real main page with the mock host: a Test
// result belongs to the host it was made for, the route of a host is checked once the host has
// settled, and a paused monitor keeps showing its lines while the log goes on.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const VIEWPORT = { width: 1600, height: 1000 };
const ROUTE = {
  sameSubnet: true,
  via: 'eth0',
  local: [{ name: 'eth0', ip: '192.168.1.30', netmask: '255.255.255.0' }],
};

async function openApp(replies = {}) {
  const opened = await env.open('/?debug', { replies }, { viewport: VIEWPORT });
  await opened.page.waitForSelector('[data-testid=app]');
  return opened;
}

const lineKeys = (page) =>
  page.$$eval('[data-testid=osc-status] [data-testid=osc-line]', (lines) => lines.map((line) => line.dataset.key));

const routeChecks = async (page) =>
  (await callsOf(page)).filter((call) => call.cmd === 'osc_route_check' && call.args.host !== '127.0.0.1').map((call) => call.args.host);

describe('OSC panel', { timeout: 360000 }, () => {
  it('a Test result of an earlier host is not shown after the host changed', async () => {
    const { page, errors, close } = await openApp({ osc_link_test: { state: 'echo', route: ROUTE }, osc_route_check: ROUTE });
    try {
      await inStore(page, (useStore) => useStore.getState().setPanel('resolume', true));
      const host = page.getByTestId('osc-host').first();
      await host.fill('192.168.1.20');
      await host.blur();
      await page.getByTestId('osc-test').first().click();
      await until(async () => (await lineKeys(page)).includes('osc.resultEcho'));

      // Typed key by key: the route is checked only once the host has stayed put for 400 ms.
      await page.evaluate(() => document.addEventListener('input', () => (window.__lastInput = performance.now()), true));
      await host.click({ clickCount: 3 });
      await page.keyboard.type('192.168.1.21', { delay: 30 });
      assert.deepEqual(await lineKeys(page), [], 'the answer of 192.168.1.20 is gone');
      await until(async () => (await routeChecks(page)).at(-1) === '192.168.1.21');
      const lastInput = await page.evaluate(() => window.__lastInput);
      const check = (await callsOf(page)).findLast((call) => call.cmd === 'osc_route_check' && call.args.host === '192.168.1.21');
      assert.ok(check.at - lastInput >= 395, `checked ${check.at - lastInput} ms after the last key`);
      assert.equal(await page.getByTestId('osc-status').first().getAttribute('data-target'), '192.168.1.21:7001');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // Switching an output on turned "RES 1/1" green though the video server never answered.
  for (const [reply, dot] of [
    [{ state: 'no_echo', route: ROUTE }, 'warn'],
    [{ state: 'echo', route: ROUTE }, 'on'],
  ]) {
    it(`the RES chip of an output switched on whose Test gets ${reply.state} is ${dot}`, async () => {
      const { page, errors, close } = await openApp({ osc_link_test: reply, osc_route_check: ROUTE });
      try {
        const chipDot = () => page.locator('[data-testid=chip-resolume] .dot').getAttribute('class');
        assert.equal(await chipDot(), 'dot off');
        await inStore(page, (useStore) => useStore.getState().setPanel('resolume', true));
        await page.getByTestId('osc-connect').first().click();
        await until(async () => (await callsOf(page)).some((call) => call.cmd === 'osc_link_test'));
        await until(async () => (await page.locator('[data-testid=chip-resolume]').innerText()).trim() === 'RES 1/1');
        await until(async () => (await chipDot()) === `dot ${dot}`);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  it('the monitor keeps its lines while paused and shows the new ones on Resume', async () => {
    const { page, errors, close } = await openApp();
    try {
      const push = (texts) =>
        inStore(
          page,
          (useStore, lines) => {
            if (!useStore.getState().showOscMonitor) useStore.getState().toggleOscMonitor();
            for (const line of lines) useStore.getState()._pushOscLog('·', line);
          },
          texts,
        );
      const shown = () =>
        page.$$eval('[data-testid=osc-monitor-line] .osc-monitor-msg', (lines) => lines.map((line) => line.textContent));
      // Other modules may log too: the test follows its own lines.
      await push(['first', 'second', 'third']);
      await until(async () => {
        const lines = await shown();
        return ['first', 'second', 'third'].every((text) => lines.includes(text));
      });
      await page.getByTestId('osc-monitor-pause').click();
      const atPause = await shown();
      await push(['fourth', 'fifth']);
      await until(() => inStore(page, (useStore) => useStore.getState().oscLog.some((entry) => entry.msg === 'fifth')));
      assert.deepEqual(await shown(), atPause, 'the paused list stays as it was');
      assert.ok(!atPause.includes('fourth'));

      await page.getByTestId('osc-monitor-pause').click();
      const resumed = await shown();
      assert.deepEqual(
        resumed.filter((text) => ['first', 'second', 'third', 'fourth', 'fifth'].includes(text)),
        ['fifth', 'fourth', 'third', 'second', 'first'],
      );
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
