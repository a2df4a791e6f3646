// End to end: the remote page as the real web server (orvtime-headless) serves it, in Chromium.
// Its buttons drive the show with the page's token; a page of another site on this machine,
// with every request a browser lets it make without reading the remote page (an image without
// a referrer, a no-cors fetch), drives nothing; after the program was started again the open
// page takes the new token and its next tap still arrives.
//
// The server also announces itself by mDNS: scripts/test.sh runs this inside its private
// network namespace. Skipped with a message when the back end or Chromium is missing.
import { existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { Browser } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { freeTcpPort, headlessBinary, headlessMissing, startHeadless, untilOrThrow, type HeadlessHost } from './headless-host';
import { CHROMIUM, launchChromium } from './headless-page';

const chromiumMissing = existsSync(CHROMIUM) ? null : `${CHROMIUM} is missing (Debian package chromium)`;
const why = headlessMissing ?? chromiumMissing;
if (why !== null) console.warn(`Remote page end-to-end test skipped: ${why}`);

/** A back end with its web server on `port` and the remote actions it was sent. */
async function startRemote(port: number): Promise<{ host: HeadlessHost; actions: string[] }> {
  const host = startHeadless(headlessBinary);
  const actions: string[] = [];
  await host.listen('web-remote-cmd', (payload) => actions.push(String(payload)));
  // A port the previous back end held may take a moment to come free; web_start retries.
  await host.invoke('web_start', { port });
  return { host, actions };
}

let hosts: HeadlessHost[] = [];
let browser: Browser | null = null;
let attacker: Server | null = null;
afterEach(async () => {
  await browser?.close();
  browser = null;
  await new Promise((resolve) => (attacker ? attacker.close(resolve) : resolve(undefined)));
  attacker = null;
  for (const host of hosts) await host.close();
  hosts = [];
});

describe.skipIf(why !== null)('the remote page of the real web server', () => {
  it('drives the show with its token, a foreign page cannot, and a restart needs no reload', { timeout: 90000 }, async () => {
    const port = await freeTcpPort();
    const remote = `http://127.0.0.1:${port}`;
    const first = await startRemote(port);
    hosts.push(first.host);
    browser = await launchChromium();
    const page = await browser.newPage();
    await page.goto(remote + '/');
    await page.locator('#bplay').click();
    await untilOrThrow(() => first.actions.includes('play'), 10000, 'play from the remote page');

    // Another site on this machine: what it can make the browser send reaches the server, and
    // is refused there. The page says when both requests have ended.
    attacker = createServer((_req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(`<!doctype html><body><script>
        let left = 2;
        const done = () => { if (--left === 0) document.title = 'done'; };
        const img = new Image();
        img.referrerPolicy = 'no-referrer';
        img.onload = img.onerror = done;
        img.src = '${remote}/cmd?action=stop';
        fetch('${remote}/cmd?action=stop', { mode: 'no-cors', referrerPolicy: 'no-referrer' })
          .then(done, done);
      </script></body>`);
    });
    await new Promise<void>((resolve) => attacker!.listen(0, '127.0.0.2', resolve));
    const address = attacker.address();
    const foreign = await browser.newPage();
    await foreign.goto(`http://127.0.0.2:${typeof address === 'object' && address ? address.port : 0}/`);
    await foreign.waitForFunction(() => document.title === 'done', null, { timeout: 10000 });
    // The page's own next tap is the next action: nothing of the foreign page came between.
    await page.locator('#bpause').click();
    await untilOrThrow(() => first.actions.length >= 2, 10000, 'pause from the remote page');
    expect(first.actions).toEqual(['play', 'pause']);

    // The program started again on the port: a new token. The open page's tap is refused once,
    // and the page sends it again with the token of a fresh copy of itself.
    await first.host.kill();
    const second = await startRemote(port);
    hosts.push(second.host);
    await page.locator('#bstop').click();
    await untilOrThrow(() => second.actions.includes('stop'), 15000, 'stop after the restart');
    expect(second.actions).toEqual(['stop']);
  });
});
