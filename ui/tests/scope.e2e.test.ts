// End to end: the toolbar's input scope in the real main page, opened in Chromium with its host
// forwarding every command to the real back end (orvtime-headless), sees LTC made by libltc
// (orv_ltc_wav) played with paplay into the PulseAudio null sink chosen as the LTC input: the
// canvas carries data-ltc "1" and its tooltip ends in "LTC timecode detected" and the time.
//
// The main page is built and connected to orvtime-headless by headless-page.ts. Skipped with a
// message when the back end, the LTC maker, PulseAudio or Chromium is missing.
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import type { Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Browser } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import type { useStore } from '../src/store/useStore';
import { freeUdpPort, headlessBinary, headlessMissing, startHeadless, until, type HeadlessHost } from './headless-host';
import { CHROMIUM, connectPage, launchChromium, servePage } from './headless-page';

// A null sink of this test's own, so that the LTC test, which plays into "orv_ltc" at the same
// time, does not mix its timecode into this one's; its description names its monitor.
const SINK = `orv_scope_${process.pid}`;
const MONITOR = 'Monitor of OrvScopeTest';
const PAPLAY = '/usr/bin/paplay';
const FPS = 25;
const SECONDS = 4;

const ltcWav = process.env.ORV_LTC_WAV ?? '';
const pulseServer = process.env.PULSE_SERVER ?? '';

/** Why the test cannot run here, or null. */
function missing(): string | null {
  if (headlessMissing !== null) return headlessMissing;
  if (ltcWav === '' || !existsSync(ltcWav)) return `ORV_LTC_WAV (${ltcWav || 'unset'}) is not a built orv_ltc_wav`;
  if (!existsSync(PAPLAY)) return `${PAPLAY} is missing (Debian package pulseaudio-utils)`;
  if (!existsSync(CHROMIUM)) return `${CHROMIUM} is missing (Debian package chromium)`;
  if (pulseServer === '') return 'PULSE_SERVER is not set (scripts/test.sh starts a PulseAudio server)';
  try {
    execFileSync('pactl', ['info'], { encoding: 'utf8', timeout: 5000 });
  } catch {
    return `no PulseAudio server answers at ${pulseServer}`;
  }
  return null;
}

const why = missing();
if (why !== null) console.warn(`Scope end-to-end test skipped: ${why}`);

const run = promisify(execFile);

let host: HeadlessHost | null = null;
let browser: Browser | null = null;
let server: Server | null = null;
let scratch: string | null = null;
let sinkModule: string | null = null;
afterEach(async () => {
  if (sinkModule !== null) await run('pactl', ['unload-module', sinkModule]).catch(() => undefined);
  sinkModule = null;
  await browser?.close();
  browser = null;
  await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
  server = null;
  await host?.close();
  host = null;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  scratch = null;
});

describe.skipIf(why !== null)('the input scope over orvtime-headless and a PulseAudio null sink', () => {
  it('marks LTC played into the chosen input, with its time in the tooltip', { timeout: 60000 }, async () => {
    const loaded = await run('pactl', [
      'load-module',
      'module-null-sink',
      `sink_name=${SINK}`,
      'rate=48000',
      'channels=2',
      'sink_properties=device.description=OrvScopeTest',
    ]);
    sinkModule = loaded.stdout.trim();
    scratch = mkdtempSync(join(tmpdir(), 'orv-scope-e2e-'));
    const wav = join(scratch, 'ltc.wav');
    const start = String(3600 * FPS);
    await run(ltcWav, ['--fps', String(FPS), '--start', start, '--seconds', String(SECONDS), '--out', wav]);
    const served = await servePage(join(scratch, 'page'));
    server = served.server;

    const backEnd = startHeadless(headlessBinary, { PULSE_SERVER: pulseServer });
    host = backEnd;
    browser = await launchChromium();
    const page = await browser.newPage();
    const sent: Array<{ cmd: string; args: unknown }> = [];
    await connectPage(page, backEnd, { sent, oscInPort: await freeUdpPort() });
    // "?debug" hangs the page's modules, the store among them, off window.__ORVL__.
    await page.goto(served.origin + '/?debug');
    const canvas = page.locator('[data-testid="toolbar"] canvas[data-ltc]');
    await canvas.waitFor({ timeout: 15000 });
    await page.evaluate((device) => {
      const store = (window as unknown as { __ORVL__: { useStore: typeof useStore } }).__ORVL__.useStore;
      store.setState({ ltc: { ...store.getState().ltc, audioInput: device, channel: 'Input channel 1' } });
    }, MONITOR);
    // The scope has opened the monitor once it names the device in the tooltip.
    expect(await until(async () => ((await canvas.getAttribute('title')) ?? '').includes(MONITOR), 10000)).toBe(true);
    // Nothing plays into it yet: no sound of the input the scope had before may show under its name.
    expect(await canvas.getAttribute('data-ltc')).toBe('0');
    expect(await canvas.getAttribute('title')).toBe(`LTC input\n${MONITOR} · level 0% · NO SIGNAL`);

    const playing = run(PAPLAY, ['-d', SINK, wav]);
    const seen = await until(async () => {
      const [ltc, title] = await Promise.all([canvas.getAttribute('data-ltc'), canvas.getAttribute('title')]);
      // The time this file carries, so that no other timecode on the machine can pass for it.
      return ltc === '1' && /LTC timecode detected 01:00:0\d:\d\d$/.test(title ?? '') ? title : null;
    }, SECONDS * 1000);
    await playing;
    expect(seen).toMatch(new RegExp(`^LTC input\\n${MONITOR} · level \\d+% · LTC timecode detected 01:00:0\\d:\\d\\d$`));
    expect(sent).toContainEqual({
      cmd: 'scope_set',
      args: { on: true, device: MONITOR, channel: 'Input channel 1' },
    });
  });
});
