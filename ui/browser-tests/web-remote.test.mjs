// The web remote panel in the real main page with the mock host: Start asks for the stored port,
// every address gets its URL and a QR code that zbarimg (zbar-tools) reads back as that URL,
// the addresses are asked for again while the server runs, Stop brings the port field back, and
// a start the back end refuses leaves the panel stopped with the error in a dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { callsOf, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const VIEWPORT = { width: 1600, height: 1000 };

const ETH = { name: 'eth0', ip: '192.168.1.20', netmask: '255.255.255.0', kind: 'ethernet', port: '' };
const WIFI = { name: 'wlan0', ip: '10.20.0.7', netmask: '255.255.255.128', kind: 'wifi', port: '' };
const DIAG = {
  running: true,
  port: 4311,
  ifaces: [ETH, WIFI],
  clients: [
    { ip: '192.168.1.33', device: 'ipad', agoMs: 95000, hits: 4, path: '/state', local: false },
    { ip: '127.0.0.1', device: 'linux', agoMs: 100, hits: 9, path: '/state', local: true },
  ],
  // As the back end reports it on this system.
  firewall: { supported: false, enabled: false, blockAll: false, app: '', appPath: '' },
};

let dir;
before(() => {
  dir = mkdtempSync(join(tmpdir(), 'orv-webremote-'));
});
after(() => rmSync(dir, { recursive: true, force: true }));

async function openPanel(host) {
  const opened = await env.open('/?debug', host, {
    viewport: VIEWPORT,
    beforeLoad: (page) => page.addInitScript(() => localStorage.setItem('orvl.webPort', '4311')),
  });
  await until(() => opened.page.evaluate(() => !!window.__ORVL__?.useStore));
  await inStore(opened.page, (useStore) => useStore.getState().setPanel('webremote', true));
  await opened.page.waitForSelector('[data-testid=web-start]');
  return opened;
}

/** What zbarimg reads in a PNG: one line per code found. */
function readQr(png, name) {
  const file = join(dir, name);
  writeFileSync(file, png);
  return execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8' }).trim();
}

describe('web remote panel', () => {
  it('starts on the stored port and shows every address with a QR code that reads as its URL', async () => {
    const { page, errors, close } = await openPanel({ replies: { web_diag: DIAG, web_start: 'http://192.168.1.20:4311' } });
    try {
      assert.equal(await page.inputValue('[data-testid=web-port]'), '4311');
      await page.click('[data-testid=web-start]');
      await page.waitForSelector('[data-testid=web-stop]');
      const starts = (await callsOf(page)).filter((c) => c.cmd === 'web_start');
      assert.deepEqual(
        starts.map((c) => c.args),
        [{ port: 4311 }],
      );
      assert.equal(await page.locator('[data-testid=web-port]').count(), 0, 'no port field while running');

      const url = await page.textContent('[data-testid=web-url-0]');
      assert.equal(url, 'http://192.168.1.20:4311');
      assert.equal(await page.textContent('[data-testid=web-url-1]'), 'http://10.20.0.7:4311');
      const first = await page.textContent('[data-testid=web-iface-0]');
      assert.match(first, /Ethernet \/ LAN — scan this one/);
      assert.match(first, /device must be on 192\.168\.1\.x/);
      assert.match(await page.textContent('[data-testid=web-iface-1]'), /device must be on 10\.20\.0\.0\/25/);

      // The local client is left out; the firewall block stays hidden where it is not supported.
      const devices = await page.textContent('[data-testid=web-devices]');
      assert.match(devices, /iPad · 192\.168\.1\.33 · 2 min ago/);
      assert.doesNotMatch(devices, /127\.0\.0\.1/);
      assert.equal(await page.locator('[data-testid=web-firewall]').count(), 0);

      const qr = page.locator('[data-testid=web-qr-0]');
      await qr.waitFor();
      assert.equal(await qr.getAttribute('width'), '140');
      assert.equal(readQr(await qr.screenshot(), 'qr-0.png'), url);
      const second = page.locator('[data-testid=web-qr-1]');
      assert.equal(await second.getAttribute('width'), '110');
      assert.equal(readQr(await second.screenshot(), 'qr-1.png'), 'http://10.20.0.7:4311');

      // Enlarged: the same URL at 360 pixels; Escape closes it.
      await qr.click();
      const zoomed = page.locator('[data-testid=web-qr-zoomed]');
      await zoomed.waitFor();
      assert.equal(readQr(await zoomed.screenshot(), 'qr-zoomed.png'), url);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid=web-qr-zoom]', { state: 'detached' });

      // Asked again every 2 s while running, and no more once stopped.
      const diagCalls = async () => (await callsOf(page)).filter((c) => c.cmd === 'web_diag').length;
      const before = await diagCalls();
      await until(async () => (await diagCalls()) >= before + 2, { timeout: 6000 });

      await page.click('[data-testid=web-stop]');
      await page.waitForSelector('[data-testid=web-port]');
      assert.equal(await inStore(page, (useStore) => useStore.getState().webRemoteRunning), false);
      const stopped = await diagCalls();
      await page.waitForTimeout(2500);
      assert.equal(await diagCalls(), stopped, 'no refresh while stopped');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('with one address and no device: no "scan this one", the hints, and the firewall where one is reported', async () => {
    const firewall = { supported: true, enabled: true, blockAll: false, app: 'blocked', appPath: '' };
    const diag = { ...DIAG, ifaces: [WIFI], clients: [DIAG.clients[1]], firewall };
    const { page, close } = await openPanel({ replies: { web_diag: diag, web_start: 'x' }, failing: ['web_fix_firewall'] });
    try {
      await page.click('[data-testid=web-start]');
      await page.waitForSelector('[data-testid=web-iface-0]');
      assert.doesNotMatch(await page.textContent('[data-testid=web-iface-0]'), /scan this one/);
      const devices = await page.textContent('[data-testid=web-devices]');
      assert.match(devices, /No device has opened the Web Remote yet/);
      assert.match(devices, /same network as this computer \(10\.20\.0\.0\/25\)/);
      assert.match(devices, /A firewall on this computer may block the server/);
      const line = page.locator('[data-testid=web-firewall]');
      assert.match(await line.textContent(), /The firewall blocks Orvalis/);
      await line.locator('button').click();
      const failed = /Could not change the firewall: web_fix_firewall failed/;
      await until(async () => failed.test(await page.textContent('[data-testid=web-remote]')));
    } finally {
      await close();
    }
  });

  it('stays stopped when the back end refuses the start, with the error and the port in a dialog', async () => {
    const { page, close } = await openPanel({ replies: { web_diag: DIAG }, failing: ['web_start'] });
    try {
      await page.fill('[data-testid=web-port]', '5055');
      assert.equal(await page.evaluate(() => localStorage.getItem('orvl.webPort')), '5055');
      await page.click('[data-testid=web-start]');
      await page.waitForSelector('[data-testid=dialog]');
      assert.equal(await page.textContent('[data-testid=dialog-title]'), 'Could not start Web Remote');
      const message = await page.textContent('[data-testid=dialog-message]');
      assert.match(message, /web_start failed/);
      assert.match(message, /Port 5055 may be in use/);
      assert.equal(await page.locator('[data-testid=web-start]').count(), 1);
      assert.equal(await inStore(page, (useStore) => useStore.getState().webRemoteRunning), false);
    } finally {
      await close();
    }
  });
});
