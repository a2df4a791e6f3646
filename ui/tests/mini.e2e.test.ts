// End to end: the main page and the mini page side by side in Chromium, both talking to one real
// back end (orvtime-headless), as the two desktop windows would. The main window publishes its
// state with mini_set_state, the mini page polls mini_state and sends its edits with mini_edit,
// which the back end hands to the main window as "mini-edit", and its buttons with mini_cmd,
// which arrive as "web-remote-cmd".
// scripts/test.sh sets ORV_HEADLESS to the built binary; without it, or without Chromium, the
// test is skipped with a message.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import type { Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
// @ts-expect-error The browser tests' harness is plain JavaScript without declarations.
import { expectGolden } from '../browser-tests/harness.mjs';
import type { TimelineGeometry } from '../src/mini/timeline/geometry';
import type { MiniAppState } from '../src/mini/types';
import type { Clip, Cue, Folder } from '../src/model/types';
import type { useStore } from '../src/store/useStore';
import { clip, cue } from './fixtures/shows';
import { headlessMissing, headlessBinary, startHeadless, untilOrThrow, type HeadlessHost } from './headless-host';
import { CHROMIUM, connectPage, launchChromium, servePage } from './headless-page';

const why = headlessMissing ?? (existsSync(CHROMIUM) ? null : `${CHROMIUM} is missing (Debian package chromium)`);
if (why !== null) console.warn(`mini window end-to-end test skipped: ${why}`);

type Sent = Array<{ cmd: string; args: unknown }>;
type Debug = { __ORVL__: { useStore: typeof useStore } };
interface MiniDebug {
  app(): MiniAppState | null;
  sel(): string[];
  geom(): TimelineGeometry | null;
  over(): Record<string, unknown> | Map<string, unknown>;
  clock(): { running: boolean };
  head(): number | null;
  draws(): number;
}
type MiniWindow = { __mini?: MiniDebug };

// A show of one folder: a video lane with one cue clip, an audio lane, a second folder of REC
// tracks only.
const SHOW_FOLDER = 'fShow001';
const REC_FOLDER = 'fRec0001';
const CLIP = 'clipA001';
function showFolders(): Folder[] {
  const base = { isFolder: true as const, offsetFrames: 0, children: [] };
  return [
    {
      ...base,
      id: SHOW_FOLDER,
      name: 'Opening',
      color: '#ff7a1a',
      tracks: [
        { id: 'trV001', name: 'Video', kind: 'video', locked: false },
        { id: 'trA001', name: 'Audio', kind: 'audio', locked: false },
      ],
    },
    {
      ...base,
      id: REC_FOLDER,
      name: 'Takes',
      color: '#4d8bff',
      tracks: [{ id: 'trR001', name: 'REC', kind: 'rec', locked: false }],
    },
  ];
}
const SHOW_CUES: Cue[] = [cue('cueA0001', '/composition/layers/2/clips/3/connect', { name: 'Intro' })];
const SHOW_CLIPS: Clip[] = [clip(CLIP, 'cueA0001', SHOW_FOLDER, 'trV001', 60, 90, { name: 'Intro' })];

/** A fixed mini state, as the main window would publish it, for the pictures and the LTC case. */
function fixedState(ltcOn: boolean): MiniAppState {
  return {
    fps: 25,
    off: 0,
    mode: 'stopped',
    running: false,
    ltc: { on: ltcOn, locked: false },
    playing: null,
    active: SHOW_FOLDER,
    lang: 'en',
    folders: [
      {
        id: SHOW_FOLDER,
        name: 'Opening',
        offset: 0,
        color: '#ff7a1a',
        ph: 0,
        lanes: [
          { id: 'trV001', n: 'Video', k: 'v', lk: false },
          { id: 'trV002', n: 'Lights', k: 'v', lk: true },
          { id: 'trA001', n: 'Audio', k: 'a', lk: false },
        ],
        live: false,
        clips: [
          {
            id: 'c1',
            tr: 'trV001',
            ln: 0,
            start: 25,
            dur: 100,
            name: 'Intro',
            color: '#3dffa0',
            slot: 'Layer 2 · Column 3 · Clip 3',
            slotS: 'L2 Col3 C3',
          },
          {
            id: 'm1',
            tr: 'trA001',
            ln: 2,
            start: 0,
            dur: 400,
            name: 'Song',
            color: '#22d3ee',
            music: 1,
            ao: 0,
            ad: 16,
            wp: '0123456789abcdeffedcba9876543210'.repeat(4),
          },
          { id: 'c2', tr: 'trV002', ln: 1, start: 150, dur: 60, name: 'Strobe', color: '#ff3b6b', hold: 1 },
          {
            id: 'c3',
            tr: 'trV001',
            ln: 0,
            start: 200,
            dur: 80,
            name: 'Fade',
            color: '#b07cff',
            kf: [
              [0, 0],
              [0.5, 1],
              [1, 0.25],
            ],
          },
        ],
        cues: [
          { start: 25, name: 'Intro' },
          { start: 200, name: 'Fade' },
        ],
      },
      { id: REC_FOLDER, name: 'Takes', offset: 0, color: '#4d8bff', ph: null },
    ],
    sel: [],
    cb: false,
    undo: false,
    redo: false,
    ack: 0,
  };
}

let browser: Browser | null = null;
let server: Server | null = null;
let outDir: string | null = null;
let origin = '';
let host: HeadlessHost | null = null;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  if (why !== null) return;
  outDir = mkdtempSync(join(tmpdir(), 'orv-mini-e2e-'));
  ({ origin, server } = await servePage(outDir));
  browser = await launchChromium();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close();
  await host?.close();
  host = null;
});

function backEnd(): HeadlessHost {
  host = startHeadless(headlessBinary);
  return host;
}

/** A page of its own context; `errors` collects its page errors and console errors. */
async function newPage(viewport: { width: number; height: number }) {
  const context = await browser!.newContext({ viewport });
  contexts.push(context);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  return { page, errors };
}

/** The main page on `backEnd`, with the show loaded and nothing to undo. */
async function openMain(back: HeadlessHost): Promise<Page> {
  const { page } = await newPage({ width: 1280, height: 800 });
  await connectPage(page, back);
  await page.goto(`${origin}/?debug`);
  await page.waitForFunction(() => !!(window as unknown as Partial<Debug>).__ORVL__?.useStore);
  await page.evaluate(
    ([folders, cues, clips, active]) => {
      const { useStore: store } = (window as unknown as Debug).__ORVL__;
      const byId = <T extends { id: string }>(items: T[]) =>
        Object.assign(Object.create(null) as Record<string, T>, Object.fromEntries(items.map((item) => [item.id, item])));
      store.setState({
        folders,
        cues: byId(cues),
        clips: byId(clips),
        activeFolderId: active,
        selectedClipIds: [],
        _history: [],
        _future: [],
      });
    },
    [showFolders(), SHOW_CUES, SHOW_CLIPS, SHOW_FOLDER] as const,
  );
  return page;
}

/** The mini page on `backEnd`; every command it sends is noted in `sent`. */
async function openMini(back: HeadlessHost, viewport = { width: 640, height: 400 }) {
  const { page, errors } = await newPage(viewport);
  const sent: Sent = [];
  await connectPage(page, back, { sent, label: 'mini' });
  await page.goto(`${origin}/mini.html`);
  await page.waitForFunction(() => !!(window as unknown as MiniWindow).__mini?.geom(), undefined, { timeout: 15000 });
  return { page, errors, sent };
}

/** Waits up to `ms` for `probe` to give a value and resolves to it. */
async function waitFor<T>(probe: () => T | Promise<T>, ms: number, what: string): Promise<NonNullable<T>> {
  return (await untilOrThrow(probe, ms, what)) as NonNullable<T>;
}

/** Runs `read` in the mini page with its debug handle and `arg`; `read` goes over as source text. */
const mini = <T, A = null>(page: Page, read: (debug: MiniDebug, arg: A) => T, arg: A | null = null): Promise<T> =>
  page.evaluate(`(${read.toString()})(window.__mini, ${JSON.stringify(arg)})`) as Promise<T>;

const clipRect = (page: Page, id: string) =>
  page.evaluate((clipId) => {
    const geom = (window as unknown as MiniWindow).__mini?.geom();
    return geom?.clips.find((rect) => rect.id === clipId) ?? null;
  }, id);

const mainClip = (page: Page, id: string) =>
  page.evaluate((clipId) => (window as unknown as Debug).__ORVL__.useStore.getState().clips[clipId] ?? null, id);

const overCount = (over: Record<string, unknown> | Map<string, unknown>) =>
  over instanceof Map ? over.size : Object.keys(over).length;

/** The page point (CSS pixels) of a point of the mini canvas given in device pixels. */
async function canvasPoint(page: Page, x: number, y: number) {
  const box = await page.locator('[data-testid=mini-canvas]').boundingBox();
  const dpr = await page.evaluate(() => window.devicePixelRatio);
  expect(box).not.toBeNull();
  return { x: box!.x + x / dpr, y: box!.y + y / dpr };
}

const edits = (sent: Sent) =>
  sent
    .filter((call) => call.cmd === 'mini_edit')
    .map((call) => JSON.parse((call.args as { json: string }).json) as { op: string; n: number; p?: Record<string, { s: number }> });

const actions = (sent: Sent) =>
  sent.filter((call) => call.cmd === 'mini_cmd').map((call) => (call.args as { action: string }).action);

describe.skipIf(why !== null)('the mini window beside the main window over orvtime-headless', () => {
  it('shows an edit of the main window in its canvas', { timeout: 60000 }, async () => {
    const back = backEnd();
    const main = await openMain(back);
    await back.invoke('mini_toggle', { show: true });
    const { page, errors } = await openMini(back);

    const before = await waitFor(() => clipRect(page, CLIP), 10000, 'the clip in the mini canvas');
    const frameOf = async (x: number) => {
      const geom = (await mini(page, (d) => d.geom()))!;
      return geom.viewStart + (x - geom.labelW) / geom.ppf;
    };
    expect(await frameOf(before.x)).toBeCloseTo(60, 0);
    await main.evaluate((id) => {
      const state = (window as unknown as Debug).__ORVL__.useStore.getState();
      state.updateClips({ [id]: { startFrame: 150 } });
      state.commitClip();
    }, CLIP);

    const after = await waitFor(
      async () => {
        const rect = await clipRect(page, CLIP);
        return rect && rect.x !== before.x ? rect : null;
      },
      10000,
      'the moved clip in the mini canvas',
    );
    expect(await frameOf(after.x)).toBeCloseTo(150, 0);
    expect(after.lane).toBe(before.lane);
    expect(errors).toEqual([]);
  });

  it('moves a clip dragged in the mini canvas as one undo step and drops its preview at the ack', { timeout: 60000 }, async () => {
    const back = backEnd();
    const main = await openMain(back);
    await back.invoke('mini_toggle', { show: true });
    const { page, errors, sent } = await openMini(back);
    const rect = await waitFor(() => clipRect(page, CLIP), 10000, 'the clip in the mini canvas');
    const undoDepth = await main.evaluate(() => (window as unknown as Debug).__ORVL__.useStore.getState()._history.length);

    // Every animation frame, the page's ack and its count of previews.
    await page.evaluate(() => {
      const w = window as unknown as MiniWindow & { __samples: Array<{ ack: number; over: number }> };
      w.__samples = [];
      const sample = () => {
        const over = w.__mini!.over();
        w.__samples.push({ ack: w.__mini!.app()?.ack ?? 0, over: over instanceof Map ? over.size : Object.keys(over).length });
        requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
    });

    const grab = await canvasPoint(page, rect.x + rect.w / 2, rect.y + rect.h / 2);
    await page.mouse.move(grab.x, grab.y);
    await page.mouse.down();
    for (let step = 1; step <= 6; step += 1) await page.mouse.move(grab.x + step * 10, grab.y);
    await page.mouse.up();

    const move = await waitFor(() => edits(sent).find((edit) => edit.op === 'move'), 5000, 'the "move" edit');
    const start = move.p?.[CLIP]?.s;
    expect(start).toBeGreaterThan(60);
    await untilOrThrow(async () => (await mainClip(main, CLIP))?.startFrame === start, 5000, 'the move in the main store');
    expect((await mainClip(main, CLIP))?.track).toBe('trV001');
    await untilOrThrow(async () => (await mini(page, (d) => d.app()?.ack ?? 0)) >= move.n, 5000, 'the ack of the move');

    const samples = await page.evaluate(() => (window as unknown as { __samples: Array<{ ack: number; over: number }> }).__samples);
    expect(samples.some((s) => s.ack < move.n && s.over > 0)).toBe(true);
    expect(samples.filter((s) => s.ack >= move.n).every((s) => s.over === 0)).toBe(true);
    expect(overCount(await mini(page, (d) => d.over()))).toBe(0);

    // One gesture, one step: a single undo puts the clip back.
    expect(await main.evaluate(() => (window as unknown as Debug).__ORVL__.useStore.getState()._history.length)).toBe(
      undoDepth + 1,
    );
    await main.evaluate(() => (window as unknown as Debug).__ORVL__.useStore.getState().undo());
    expect((await mainClip(main, CLIP))?.startFrame).toBe(60);
    expect(errors).toEqual([]);
  });

  const scrubs = [
    { name: 'does nothing while LTC is on', ltcOn: true, scrubbed: false },
    { name: 'sends the frame while LTC is off', ltcOn: false, scrubbed: true },
  ];
  for (const { name, ltcOn, scrubbed } of scrubs) {
    it(`a scrub on the ruler ${name}, and Space sends "play" or "pause"`, { timeout: 60000 }, async () => {
      const back = backEnd();
      const heard: unknown[] = [];
      await back.listen('web-remote-cmd', (payload) => heard.push(payload));
      await back.invoke('mini_set_state', { json: JSON.stringify(fixedState(ltcOn)) });
      const { page, errors, sent } = await openMini(back);
      await untilOrThrow(() => mini(page, (d, on) => d.app()?.ltc.on === on, ltcOn), 10000, 'the published state');

      const geom = (await mini(page, (d) => d.geom()))!;
      const from = await canvasPoint(page, geom.labelW + 40, geom.rulerH / 2);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      for (let step = 1; step <= 5; step += 1) await page.mouse.move(from.x + step * 20, from.y);
      // While the button is down the local playhead follows the pointer, unless LTC drives it.
      const held = await mini(page, (d) => d.head());
      await page.mouse.up();
      if (scrubbed) expect(held).toBeGreaterThan(0);
      else expect(held).toBe(0);
      await page.waitForTimeout(300);
      const scrubActions = actions(sent).filter((action) => action.startsWith('scrub:'));
      if (scrubbed) expect(scrubActions.at(-1)).toMatch(new RegExp(`^scrub:${SHOW_FOLDER}:[1-9][0-9]*$`));
      else expect(scrubActions).toEqual([]);

      // The back end's clock stands: Space asks to play; once it runs, to pause.
      await page.keyboard.press('Space');
      await untilOrThrow(() => heard.includes('play'), 5000, '"play" at the main window');
      await back.invoke('tc_start');
      await untilOrThrow(() => mini(page, (d) => d.clock().running), 5000, 'the running clock');
      // A second Space within 180 ms of the first is the same press.
      await page.waitForTimeout(200);
      await page.keyboard.press('Space');
      await untilOrThrow(() => heard.includes('pause'), 5000, '"pause" at the main window');
      await back.invoke('tc_stop');
      expect(errors).toEqual([]);
    });
  }

  it('shows a folder of REC tracks only with the lanes V1 and A1', { timeout: 60000 }, async () => {
    const back = backEnd();
    const main = await openMain(back);
    await main.evaluate((id) => (window as unknown as Debug).__ORVL__.useStore.setState({ activeFolderId: id }), REC_FOLDER);
    await back.invoke('mini_toggle', { show: true });
    const { page, errors } = await openMini(back);
    await untilOrThrow(() => mini(page, (d, id) => d.app()?.active === id, REC_FOLDER), 10000, 'the REC folder published');
    const active = await mini(page, (d) => d.app()!.folders.find((f) => f.id === d.app()!.active)!);
    expect(active.lanes).toEqual([]);
    expect(await mini(page, (d) => d.geom()!.lanes)).toBe(2);
    expect(errors).toEqual([]);
  });

  for (const viewport of [
    { width: 640, height: 400 },
    { width: 300, height: 190 },
  ]) {
    it(`looks as it did at ${viewport.width}×${viewport.height}`, { timeout: 60000 }, async () => {
      const back = backEnd();
      await back.invoke('mini_set_state', { json: JSON.stringify(fixedState(false)) });
      const { page, errors } = await openMini(back, viewport);
      await untilOrThrow(() => mini(page, (d, id) => d.app()?.active === id, SHOW_FOLDER), 10000, 'the published state');
      await page.evaluate(() => document.fonts.ready);
      // Settled: no redraw for a while.
      let draws = await mini(page, (d) => d.draws());
      await untilOrThrow(
        async () => {
          await page.waitForTimeout(250);
          const now = await mini(page, (d) => d.draws());
          const settled = now === draws;
          draws = now;
          return settled;
        },
        10000,
        'the canvas to settle',
      );
      await expectGolden(page, `mini-${viewport.width}x${viewport.height}.png`, await page.screenshot());
      expect(errors).toEqual([]);
    });
  }
});
