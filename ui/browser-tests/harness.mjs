// Shared by the browser tests: a static server for dist/ (or a test page built on the spot) on
// loopback, Debian's Chromium driven by playwright-core, and a mock host injected before any
// page script runs.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { build } from 'vite';

// ORV_UI_DIST names another build folder, so that several builds can be tested side by side.
export const DIST = process.env.ORV_UI_DIST
  ? resolve(process.env.ORV_UI_DIST)
  : resolve(fileURLToPath(new URL('../dist', import.meta.url)));
const GOLDEN = fileURLToPath(new URL('./golden/', import.meta.url));
const RESULTS = fileURLToPath(new URL('../test-results/', import.meta.url));

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

/** Serves `dir` (dist/ unless named) on 127.0.0.1 at a free port; resolves to { origin, close }. */
export async function serveDist(dir = DIST) {
  await stat(join(dir, 'index.html')).catch(() => {
    throw new Error(`${dir}/index.html is missing: run "npm run build" first`);
  });
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(dir, path === '/' ? 'index.html' : path));
    if (file !== dir && !file.startsWith(dir + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

/**
 * Builds the test page whose Vite root is `root` into a fresh temporary folder and serves it
 * like dist/; resolves to { origin, close }, where close also removes the folder. `pages` lists
 * the root's HTML entry pages when there is more than its index.html.
 */
export async function buildTestPage(root, { pages = ['index.html'] } = {}) {
  const outDir = await mkdtemp(join(tmpdir(), `orv-${basename(root)}-`));
  try {
    const input = Object.fromEntries(pages.map((file) => [basename(file, '.html'), join(root, file)]));
    await build({
      root,
      configFile: false,
      logLevel: 'error',
      base: '/',
      oxc: { jsx: { runtime: 'automatic' } },
      build: { outDir, emptyOutDir: true, rolldownOptions: { input } },
    });
    const server = await serveDist(outDir);
    return {
      origin: server.origin,
      close: async () => {
        await server.close();
        await rm(outDir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await rm(outDir, { recursive: true, force: true });
    throw error;
  }
}

const CHROMIUM = process.env.ORV_CHROMIUM ?? '/usr/bin/chromium';

// The machine has no network beyond its package registries: keep Chromium from reaching out.
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * playwright-core gives every launch a fresh, empty profile of its own; `extraArgs` adds flags,
 * `env` replaces the browser's environment.
 */
export function launchChromium(extraArgs = [], { env } = {}) {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_ARGS, ...extraArgs], env });
}

/**
 * Serves dist/ and launches Chromium before the file's tests and closes both after them. The
 * result's `browser` and `origin` are there once the tests run; `open(path, host, options)` is
 * openPage on dist/.
 */
export function useDistAndBrowser() {
  let server;
  let browser;
  before(async () => {
    server = await serveDist();
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    get browser() {
      return browser;
    },
    get origin() {
      return server.origin;
    },
    open: (path, host, options) => openPage(browser, server.origin, path, host, options),
  };
}

/**
 * Builds the test page whose Vite root is `root` and launches Chromium before the file's tests
 * and closes both after them. The result's `browser` and `origin` are there once the tests run;
 * `open(path, host, options)` is openPage on the test page.
 */
export function useTestPageAndBrowser(root) {
  let testPage;
  let browser;
  before(async () => {
    testPage = await buildTestPage(root);
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await testPage?.close();
  });
  return {
    get browser() {
      return browser;
    },
    get origin() {
      return testPage.origin;
    },
    open: (path, host, options) => openPage(browser, testPage.origin, path, host, options),
  };
}

/**
 * Runs in the page before its scripts. Installs `window.__orvTestHost` after `delayMs` (never
 * when null) with the label given. Every invoke is recorded in `window.__calls`; replies come
 * from `replies[cmd]`, except `mini_state`, answered like the back end: a JSON text with the
 * clock and, while the caller's seq differs from `miniSeq`, the stored state `miniApp`.
 * `failing` lists commands that reject; `slow[cmd]` holds a command's answer that many ms.
 * `window.__emit(event, payload)` fires an event. `prepared`: the page's window is made ahead of
 * need; the page's `whenShown` is recorded as the call "__waiting", and `window.__show(state)`
 * shows it.
 */
function installMockHost({ label, delayMs, replies, failing, slow, miniSeq, miniApp, prepared }) {
  const calls = [];
  const listeners = new Map();
  let frame = 0;
  window.__calls = calls;
  window.__emit = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  const host = {
    label,
    invoke(cmd, args = {}) {
      calls.push({ cmd, args, at: performance.now() });
      if (failing.includes(cmd)) return Promise.reject(`${cmd} failed`);
      if (cmd === 'mini_state') {
        frame += 1;
        const clock = { frame, pos: frame, fps: 30, running: true, src: 'internal', off: 0, folder: null };
        const app = miniApp && args.seq !== miniSeq ? miniApp : null;
        return Promise.resolve(JSON.stringify({ clock, seq: miniSeq, app }));
      }
      const reply = cmd in replies ? replies[cmd] : null;
      if (slow[cmd]) return new Promise((answer) => setTimeout(() => answer(reply), slow[cmd]));
      return Promise.resolve(reply);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
  };
  if (prepared) {
    host.prepared = true;
    host.whenShown = (handler) => {
      calls.push({ cmd: '__waiting', args: {}, at: performance.now() });
      window.__show = handler;
    };
  }
  if (delayMs === 0) window.__orvTestHost = host;
  else if (delayMs !== null) setTimeout(() => (window.__orvTestHost = host), delayMs);
}

/**
 * A fresh page at `path` with the mock host; `errors` collects page errors and console errors.
 * `options.viewport` sizes the page; `options.beforeLoad(page)` runs before the page loads (init
 * scripts, routes).
 */
export async function openPage(browser, origin, path, host = {}, options = {}) {
  const context = await browser.newContext(options.viewport ? { viewport: options.viewport } : {});
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  if (host !== null) {
    await page.addInitScript(installMockHost, {
      label: path.startsWith('/mini') ? 'mini' : 'main',
      delayMs: 0,
      replies: {},
      failing: [],
      slow: {},
      miniSeq: 0,
      miniApp: null,
      prepared: false,
      ...host,
    });
  }
  await options.beforeLoad?.(page);
  await page.goto(origin + path);
  return { page, errors, close: () => context.close() };
}

/** The commands the page sent so far, in order. */
export const callsOf = (page) => page.evaluate(() => window.__calls ?? []);

/** Polls `probe` until it returns a truthy value. */
export async function until(probe, { timeout = 10000, interval = 25 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`condition not met within ${timeout} ms`);
    await new Promise((ok) => setTimeout(ok, interval));
  }
}

/** Runs `fn(useStore, arg)` in the page with the store; `fn` goes over as source text. */
export const inStore = (page, fn, arg) =>
  page.evaluate(
    ([source, a]) => {
      const useStore = window.__ORVL__.useStore;
      // eslint-disable-next-line no-new-func
      return new Function('useStore', 'arg', `return (${source})(useStore, arg);`)(useStore, a);
    },
    [fn.toString(), arg],
  );

/**
 * Keeps the PNG `shot` as test-results/<name> and compares it with browser-tests/golden/<name>.
 * The first run (or ORV_UPDATE_GOLDEN=1) writes the golden; later runs need the same size and
 * fewer than 0.5 % differing pixels, a small tolerance for anti-aliasing.
 */
export async function expectGolden(page, name, shot) {
  mkdirSync(RESULTS, { recursive: true });
  writeFileSync(join(RESULTS, name), shot);
  const golden = join(GOLDEN, name);
  if (process.env.ORV_UPDATE_GOLDEN === '1' || !existsSync(golden)) {
    mkdirSync(GOLDEN, { recursive: true });
    writeFileSync(golden, shot);
    return;
  }
  const diff = await pixelDifference(page, readFileSync(golden), shot);
  assert.ok(diff.sizeMatches, 'the screenshot has the golden size');
  assert.ok(diff.fraction < 0.005, `${(diff.fraction * 100).toFixed(2)} % of the pixels differ`);
}

/** Share of pixels whose colour differs by more than `tolerance` in a channel, decoded in the page. */
export function pixelDifference(page, expected, actual, tolerance = 40) {
  return page.evaluate(
    async ([a, b, limit]) => {
      const load = async (b64) => createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
      const [one, two] = await Promise.all([load(a), load(b)]);
      if (one.width !== two.width || one.height !== two.height) return { sizeMatches: false, fraction: 1 };
      const pixels = (image) => {
        const canvas = new OffscreenCanvas(image.width, image.height);
        const ctx = canvas.getContext('2d');
        ctx.drawImage(image, 0, 0);
        return ctx.getImageData(0, 0, image.width, image.height).data;
      };
      const p = pixels(one);
      const q = pixels(two);
      let differing = 0;
      for (let i = 0; i < p.length; i += 4) {
        if (Math.abs(p[i] - q[i]) > limit || Math.abs(p[i + 1] - q[i + 1]) > limit || Math.abs(p[i + 2] - q[i + 2]) > limit) differing += 1;
      }
      return { sizeMatches: true, fraction: differing / (p.length / 4) };
    },
    [expected.toString('base64'), actual.toString('base64'), tolerance],
  );
}
