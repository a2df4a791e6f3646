// End to end: LTC made by libltc (orv_ltc_wav) plays with paplay into a PulseAudio null sink
// while the real back end (orvtime-headless) reads another, silent input. In the real main page
// (Chromium, its host forwarding commands and events to the back end) the operator opens the LTC
// settings from the Edit menu, picks the sink's monitor from the scanned inputs and saves: the
// reader starts again on that monitor and the counters bar shows "● LOCKED".
//
// Two null sinks of this test's own, so that the other audio tests playing into "orv_ltc" at the
// same time cannot lock this reader. Skipped with a message when the back end, the LTC maker,
// paplay, Chromium or a PulseAudio server is missing.
import { execFile, execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import type { Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Browser, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import type { useStore } from '../src/store/useStore';
import {
  freeUdpPort,
  headlessBinary,
  headlessMissing,
  startHeadless,
  until,
  untilOrThrow,
  type HeadlessHost,
} from './headless-host';
import { CHROMIUM, connectPage, launchChromium, servePage } from './headless-page';

const TAG = `${process.pid}`;
const SIGNAL = { sink: `orv_ltcset_${TAG}`, description: `OrvLtcSettings${TAG}` };
const SILENT = { sink: `orv_ltcidle_${TAG}`, description: `OrvLtcIdle${TAG}` };
const SIGNAL_MONITOR = `Monitor of ${SIGNAL.description}`;
const SILENT_MONITOR = `Monitor of ${SILENT.description}`;
const PAPLAY = '/usr/bin/paplay';
const FPS = 25;
// 02:00:00:00 on, long enough to outlast the dialog.
const FIRST_LABEL = 2 * 3600 * FPS;
const SECONDS = 15;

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
if (why !== null) console.warn(`LTC settings end-to-end test skipped: ${why}`);

const run = promisify(execFile);

let host: HeadlessHost | null = null;
let browser: Browser | null = null;
let server: Server | null = null;
let scratch: string | null = null;
let player: ChildProcess | null = null;
const sinkModules: string[] = [];
afterEach(async () => {
  if (player && player.exitCode === null && player.signalCode === null) player.kill();
  player = null;
  for (const module of sinkModules.splice(0)) await run('pactl', ['unload-module', module]).catch(() => undefined);
  await browser?.close();
  browser = null;
  await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
  server = null;
  await host?.close();
  host = null;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  scratch = null;
});

async function loadSink({ sink, description }: { sink: string; description: string }): Promise<void> {
  const loaded = await run('pactl', [
    'load-module',
    'module-null-sink',
    `sink_name=${sink}`,
    'rate=48000',
    'channels=2',
    `sink_properties=device.description=${description}`,
  ]);
  sinkModules.push(loaded.stdout.trim());
}

type Debug = { __ORVL__: { useStore: typeof useStore } };

/** What the page's store says about the LTC reader. */
function readerState(page: Page) {
  return page.evaluate(() => {
    const { ltc, ltcInfo } = (window as unknown as Debug).__ORVL__.useStore.getState();
    return {
      input: ltc.audioInput,
      reading: ltc.reading,
      locked: ltc.locked,
      device: ltcInfo.device,
      channel: ltcInfo.channel,
      source: ltcInfo.source,
      measuredFps: ltcInfo.measuredFps,
    };
  });
}

describe.skipIf(why !== null)('the LTC settings dialog over orvtime-headless and PulseAudio null sinks', () => {
  it('locks on the monitor chosen and saved in the dialog', { timeout: 90000 }, async () => {
    await loadSink(SIGNAL);
    await loadSink(SILENT);
    scratch = mkdtempSync(join(tmpdir(), 'orv-ltcset-e2e-'));
    const wav = join(scratch, 'ltc.wav');
    await run(ltcWav, ['--fps', String(FPS), '--start', String(FIRST_LABEL), '--seconds', String(SECONDS), '--out', wav]);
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
    const badge = page.locator('[data-testid="counter-ltc"]');
    await badge.waitFor({ timeout: 15000 });

    // The reader runs on the silent monitor, as a show saved with another input would start.
    await page.evaluate(
      async ({ device, fps }) => {
        const store = (window as unknown as Debug).__ORVL__.useStore;
        const ltc = { ...store.getState().ltc, audioInput: device, inputDeviceId: '', channel: 'Input channel 1', frames: fps };
        store.setState({ ltc });
        await store.getState().setFps(fps);
        await store.getState().setLtcActive(true);
      },
      { device: SILENT_MONITOR, fps: FPS },
    );
    expect(await readerState(page)).toMatchObject({ reading: true, source: 'native', device: SILENT_MONITOR });

    player = spawn(PAPLAY, ['-d', SIGNAL.sink, wav], { stdio: 'ignore' });
    // The timecode plays, but not into the input being read.
    await page.waitForTimeout(1500);
    expect(await badge.getAttribute('data-state')).toBe('waiting');

    await page.click('[data-testid=menu-edit]');
    await page.locator('[data-testid=menu-pop-edit]').getByText('LTC / SMPTE Settings…').click();
    const input = page.locator('.ltc-settings [data-testid=ltc-input]');
    // The scan lists the back end's inputs, the signal's monitor among them.
    const listed = () => input.locator('option').evaluateAll((options) => options.map((o) => (o as HTMLOptionElement).value));
    await untilOrThrow(async () => (await listed()).includes(SIGNAL_MONITOR), 10000, `${SIGNAL_MONITOR} among the scanned inputs`);
    expect(await input.inputValue()).toBe(SILENT_MONITOR);
    await input.selectOption(SIGNAL_MONITOR);
    await page.selectOption('.ltc-settings [data-testid=ltc-channel]', 'Input channel 1');
    const startsBefore = sent.filter((c) => c.cmd === 'ltc_start_read').length;
    await page.click('.ltc-settings [data-testid=ltc-save]');
    await page.waitForSelector('.ltc-settings', { state: 'detached' });

    const locked = await until(async () => (await badge.textContent()) === '● LOCKED', 10000);
    expect(locked, 'the counters bar shows "● LOCKED"').toBe(true);
    expect(await badge.getAttribute('data-state')).toBe('locked');
    expect(await readerState(page)).toMatchObject({
      input: SIGNAL_MONITOR,
      reading: true,
      locked: true,
      device: SIGNAL_MONITOR,
      channel: 1,
    });
    // The rate measured is the file's: what locked is this test's timecode.
    const measured = await until(async () => {
      const fps = (await readerState(page)).measuredFps;
      return Math.abs(fps - FPS) < 0.5 ? fps : 0;
    }, 5000);
    expect(measured).toBeCloseTo(FPS, 0);
    // Save started the reader again, on the chosen monitor and channel.
    const restart = expect.objectContaining({ audio_input: SIGNAL_MONITOR, channel: 'Input channel 1', frames: FPS });
    expect(sent.filter((c) => c.cmd === 'ltc_start_read').slice(startsBefore)).toEqual([
      { cmd: 'ltc_start_read', args: { cfg: restart } },
    ]);
  });
});
