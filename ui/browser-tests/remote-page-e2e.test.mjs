// The remote page served by the real orvtime-headless: a tap in Chromium reaches the program as
// the "web-remote-cmd" event, and a stopped server shows as a grey dot. The web server listens
// on every interface and advertises itself by mDNS, so this runs only in the test network
// namespace of scripts/test.sh, against the build's orvtime-headless (ORV_HEADLESS).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { networkInterfaces, tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { launchChromium, until } from './harness.mjs';

const BINARY = process.env.ORV_HEADLESS ?? '';
const inTestNamespace = Object.values(networkInterfaces())
  .flat()
  .some((a) => a?.family === 'IPv4' && a.address === '10.77.0.1');
const skip =
  BINARY === '' || !existsSync(BINARY)
    ? `ORV_HEADLESS (${BINARY || 'unset'}) is not a built orvtime-headless`
    : !inTestNamespace
      ? 'needs the test network namespace with lan0 at 10.77.0.1 (scripts/test.sh makes it)'
      : false;

/** orvtime-headless on a data folder of its own: `call` a command, `events` as they came. */
function startHeadless() {
  const data = mkdtempSync(join(tmpdir(), 'orv-remote-e2e-'));
  const child = spawn(BINARY, [], {
    env: { XDG_DATA_HOME: data, HOME: data, TMPDIR: data, PATH: '/usr/bin:/bin' },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  child.stderr.resume();
  const exited = new Promise((ok) => child.once('exit', ok));
  const pending = new Map();
  const events = [];
  let nextId = 1;
  createInterface({ input: child.stdout }).on('line', (text) => {
    let line;
    try {
      line = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof line.id === 'number' && pending.has(line.id)) {
      const { ok, fail } = pending.get(line.id);
      pending.delete(line.id);
      if ('err' in line) fail(new Error(String(line.err)));
      else ok(line.ok);
    } else if (typeof line.event === 'string') {
      events.push({ event: line.event, payload: line.payload });
    }
  });
  return {
    events,
    call(cmd, args) {
      const id = nextId++;
      return new Promise((ok, fail) => {
        pending.set(id, { ok, fail });
        child.stdin.write(JSON.stringify({ id, cmd, ...(args ? { args } : {}) }) + '\n');
      });
    },
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        child.stdin.end();
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      rmSync(data, { recursive: true, force: true });
    },
  };
}

/** A TCP port nobody listens on just now. */
async function freePort() {
  const server = createServer();
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

describe('remote page against orvtime-headless', { skip, timeout: 120000 }, () => {
  let browser;
  let host;
  before(async () => {
    browser = await launchChromium();
    host = startHeadless();
  });
  after(async () => {
    await browser?.close();
    await host?.close();
  });

  it('delivers PLAY as "web-remote-cmd", and greys the dot once the server stops', async () => {
    const port = await freePort();
    await host.call('web_start', { port });
    const context = await browser.newContext({ viewport: { width: 420, height: 900 } });
    try {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(`http://127.0.0.1:${port}/`);
      // The program's default state has no folders yet.
      await page.waitForSelector('text=No folders yet — add cues in Orvalis');
      assert.equal(await page.evaluate(() => document.getElementById('dot').classList.contains('off')), false);

      await page.hover('#bplay');
      await page.mouse.down();
      await page.mouse.up();
      await until(() => host.events.some((e) => e.event === 'web-remote-cmd'));
      assert.deepEqual(
        host.events.filter((e) => e.event === 'web-remote-cmd'),
        [{ event: 'web-remote-cmd', payload: 'play' }],
      );

      await host.call('web_stop');
      await until(() => page.evaluate(() => document.getElementById('dot').classList.contains('off')));
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  // A name beginning with "127." counted as this machine: a page at 127.rebind.<name>, which the
  // attacker's DNS points at the show machine, read the token and stopped the show.
  it('refuses a page at a "127." name that a DNS rebinding points here', async () => {
    const port = await freePort();
    await host.call('web_start', { port });
    const own = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.text());
    const token = /<meta name="orv-token" content="([0-9a-f]+)">/.exec(own)?.[1];
    assert.ok(token, 'the page served at 127.0.0.1 carries its token');
    const rebound = await launchChromium(['--host-resolver-rules=MAP 127.rebind.test 127.0.0.1']);
    try {
      const page = await rebound.newPage();
      const before = host.events.filter((e) => e.event === 'web-remote-cmd').length;
      const response = await page.goto(`http://127.rebind.test:${port}/`);
      assert.equal(response.status(), 403);
      const body = await page.content();
      assert.equal(body.includes('orv-token'), false);
      assert.equal(body.includes(token), false);
      // Even with the token (as if it had been read elsewhere), the page's own requests are refused.
      const answers = await page.evaluate(async (t) => {
        const cmd = await fetch('/cmd?action=stop', { method: 'POST', headers: { 'X-Orv-Token': t } });
        const state = await fetch('/state');
        return [cmd.status, state.status];
      }, token);
      assert.deepEqual(answers, [403, 403]);
      // The server still serves its own address, and no command arrived.
      assert.equal((await fetch(`http://127.0.0.1:${port}/tc`)).status, 200);
      await new Promise((ok) => setTimeout(ok, 300));
      assert.equal(host.events.filter((e) => e.event === 'web-remote-cmd').length, before);
    } finally {
      await rebound.close();
      await host.call('web_stop');
    }
  });
});
