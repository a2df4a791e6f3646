// End to end: the web remote panel of the real main page, opened in Chromium with its host
// forwarding every command to the real back end (orvtime-headless), starts the web server on a
// free port; `curl` of "/state" then carries, in its "app" member, the text the page published
// last with web_set_state, and Stop frees the port for a new listener.
//
// The server also announces itself by mDNS: scripts/test.sh runs this inside its private
// network namespace. Skipped with a message when the back end, curl or Chromium is missing.
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import type { Server } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Browser } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import type { useStore } from '../src/store/useStore';
import { freeTcpPort, freeUdpPort, headlessBinary, headlessMissing, startHeadless, until, untilOrThrow, type HeadlessHost } from './headless-host';
import { CHROMIUM, connectPage, launchChromium, servePage } from './headless-page';

function curlMissing(): string | null {
  try {
    execFileSync('curl', ['--version'], { stdio: 'ignore' });
    return null;
  } catch {
    return 'curl is not installed (Debian package curl)';
  }
}

const chromiumMissing = existsSync(CHROMIUM) ? null : `${CHROMIUM} is missing (Debian package chromium)`;
const why = headlessMissing ?? chromiumMissing ?? curlMissing();
if (why !== null) console.warn(`Web remote end-to-end test skipped: ${why}`);

const run = promisify(execFile);

/** Whether a new listener can take `port` on every address just now (it is let go at once). */
async function canListen(port: number): Promise<boolean> {
  const server = createTcpServer();
  const listening = await new Promise<boolean>((resolve) => {
    server.once('error', () => resolve(false));
    server.listen({ port, host: '0.0.0.0', exclusive: true }, () => resolve(true));
  });
  if (listening) await new Promise((resolve) => server.close(resolve));
  return listening;
}

/** The parsed body of `url`, or null when nothing answers there. */
async function curlJson(url: string): Promise<Record<string, unknown> | null> {
  try {
    const { stdout } = await run('curl', ['-sS', '--fail', '--max-time', '5', url]);
    return JSON.parse(stdout) as Record<string, unknown>;
  } catch {
    return null;
  }
}

/** The text of the page's last web_set_state, or null before the first. */
function lastPublished(sent: Array<{ cmd: string; args: unknown }>): string | null {
  const last = sent.filter((c) => c.cmd === 'web_set_state').at(-1);
  return last ? String((last.args as { json: unknown }).json) : null;
}

let host: HeadlessHost | null = null;
let browser: Browser | null = null;
let server: Server | null = null;
let scratch: string | null = null;
afterEach(async () => {
  await browser?.close();
  browser = null;
  await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
  server = null;
  await host?.close();
  host = null;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  scratch = null;
});

describe.skipIf(why !== null)('the web remote panel over orvtime-headless', () => {
  it('Start serves the published state at "/state" and Stop frees the port', { timeout: 90000 }, async () => {
    scratch = mkdtempSync(join(tmpdir(), 'orv-webremote-e2e-'));
    const served = await servePage(join(scratch, 'page'));
    server = served.server;
    const backEnd = startHeadless(headlessBinary);
    host = backEnd;
    browser = await launchChromium();
    const page = await browser.newPage();
    const sent: Array<{ cmd: string; args: unknown }> = [];
    await connectPage(page, backEnd, { sent, oscInPort: await freeUdpPort() });
    // "?debug" hangs the page's modules, the store among them, off window.__ORVL__.
    await page.goto(served.origin + '/?debug');

    const port = await freeTcpPort();
    await page.locator('[data-testid="tb-panel-webremote"]').click({ timeout: 15000 });
    await page.locator('[data-testid="web-port"]').fill(String(port));
    await page.locator('[data-testid="web-start"]').click();
    await page.locator('[data-testid="web-stop"]').waitFor({ timeout: 10000 });
    expect(sent).toContainEqual({ cmd: 'web_start', args: { port } });
    expect(await canListen(port)).toBe(false);

    // A folder named for this run, so that no text published before it can pass for the state.
    const name = `Remote e2e ${process.pid}`;
    await page.evaluate((folder) => {
      const store = (window as unknown as { __ORVL__: { useStore: typeof useStore } }).__ORVL__.useStore;
      store.getState().addFolder(folder);
    }, name);
    const stateUrl = `http://127.0.0.1:${port}/state`;
    const seen: Record<string, unknown> | null = await untilOrThrow(
      async () => {
        const published = lastPublished(sent);
        if (published === null || !published.includes(name)) return null;
        const body = await curlJson(stateUrl);
        return body && JSON.stringify(body.app) === JSON.stringify(JSON.parse(published)) ? body : null;
      },
      10000,
      'the published state at /state',
    );
    if (seen === null) throw new Error('untilOrThrow gave nothing');
    const app = seen.app as { folders: Array<{ name: string }> };
    expect(app.folders.map((f) => f.name)).toContain(name);

    // The address the panel shows for phones reaches the same server.
    const shown = (await page.locator('[data-testid="web-url-0"]').textContent({ timeout: 5000 })) ?? '';
    expect(shown).toMatch(new RegExp(`^http://[^/]+:${port}$`));
    const viaShown = (await curlJson(`${shown}/state`))?.app as typeof app | undefined;
    expect(viaShown?.folders.map((f) => f.name)).toContain(name);

    await page.locator('[data-testid="web-stop"]').click();
    await page.locator('[data-testid="web-start"]').waitFor({ timeout: 10000 });
    expect(sent.some((c) => c.cmd === 'web_stop')).toBe(true);
    expect(await until(() => canListen(port), 5000)).toBe(true);
    expect(await curlJson(stateUrl)).toBeNull();
  });
});
