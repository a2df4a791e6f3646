// The mini window in the real program under a window manager (openbox on a display of its own,
// so its titles cannot meet those of orvtime.test.mjs): kept prepared ahead of need and nobody's
// window until MINI shows it with its counters in its first picture, kept above other windows
// while pinned, its size and place restored from the web storage both windows share, and its end
// heard by the main window, which then stops publishing the mini state.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { App, program, sleep, startManagedDisplay, waitFor, xClose, xWindow } from "./harness.mjs";
import { differingShare, grabWindow } from "./image.mjs";

const MINI = "Orvalis \u00b7 Mini";
const SCREEN = { width: 1920, height: 1200 };
const run = promisify(execFile);

// The mini window's own area (without the frame): {x, y, width, height, mapped, id} or null.
async function miniGeometry() {
  try {
    const { stdout } = await run("xwininfo", ["-name", MINI]);
    const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)[1]);
    return {
      id: /Window id: (0x[0-9a-f]+)/.exec(stdout)[1],
      x: number("Absolute upper-left X"),
      y: number("Absolute upper-left Y"),
      width: number("Width"),
      height: number("Height"),
      mapped: /Map State:\s+IsViewable/.test(stdout),
    };
  } catch {
    return null;
  }
}

async function keptAbove() {
  const geometry = await miniGeometry();
  if (!geometry) return false;
  const { stdout } = await run("xprop", ["-id", geometry.id, "_NET_WM_STATE"]);
  return /_NET_WM_STATE_ABOVE\b/.test(stdout);
}

// The driver reaches every window of the program; scripts run in the one switched to.
async function driver(app, method, path, body) {
  const res = await fetch(app.base + app.session + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await res.json();
  if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(reply.value)}`);
  return reply.value;
}

async function inWindow(app, handle, body, ...args) {
  await driver(app, "POST", "/window", { handle });
  try {
    return await app.eval(body, ...args);
  } finally {
    await driver(app, "POST", "/window", { handle: app.mainHandle });
  }
}

// The driver's handles of the pages other than the main one, each with what its page says of
// itself: {handle, visible, phase} (phase: the mini page's "loading", "waiting" or "live").
async function otherPages(app) {
  const pages = [];
  for (const handle of await driver(app, "GET", "/window/handles")) {
    if (handle === app.mainHandle) continue;
    const page = await inWindow(app, handle,
      "return { visible: document.visibilityState === 'visible', phase: window.__mini?.phase?.() ?? null };").catch(() => null);
    if (page) pages.push({ handle, ...page });
  }
  return pages;
}

// The page of a mini window prepared ahead of need, once it waits for its show.
const preparedMini = async (app) => (await otherPages(app)).find((p) => !p.visible && p.phase === "waiting")?.handle;

async function openMini(app) {
  // A test that failed half-way may have left it open.
  if (await miniGeometry()) await closeMini();
  await app.eval("document.querySelector('[data-testid=tb-mini]').click();");
  const geometry = await waitFor("the mini window", async () => {
    const g = await miniGeometry();
    return g?.mapped ? g : null;
  });
  // The prepared page, or a page made at the press when none was.
  const handle = await waitFor("the mini window's handle", async () => (await otherPages(app)).find((p) => p.visible)?.handle);
  await waitFor("the mini page", () =>
    inWindow(app, handle, "return document.readyState === 'complete' && !!window.__orvHost").catch(() => false));
  return { handle, geometry };
}

// Pixels of `image` in `box` (CSS pixels of the page, which the window shows at scale 1).
function crop(image, box) {
  const x0 = Math.max(0, Math.floor(box.x));
  const y0 = Math.max(0, Math.floor(box.y));
  const width = Math.min(image.width - x0, Math.ceil(box.width));
  const height = Math.min(image.height - y0, Math.ceil(box.height));
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) image.rgba.copy(rgba, y * width * 4, ((y0 + y) * image.width + x0) * 4, ((y0 + y) * image.width + x0 + width) * 4);
  return { width, height, rgba };
}

// Pixels brighter than the page's dark surfaces: the counters' white and green digits.
function lightPixels(image) {
  let light = 0;
  for (let i = 0; i < image.rgba.length; i += 4) {
    if (Math.max(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]) > 200) light += 1;
  }
  return light;
}

function meanBrightness(image) {
  let sum = 0;
  for (let i = 0; i < image.rgba.length; i += 4) sum += image.rgba[i] + image.rgba[i + 1] + image.rgba[i + 2];
  return sum / (image.rgba.length / 4) / 3;
}

async function closeMini() {
  await xClose(MINI);
  await waitFor("the mini window to go", async () => (await miniGeometry()) === null);
}

const setStored = (app, key, value) =>
  app.eval("localStorage.setItem(arguments[0], arguments[1]);", key, JSON.stringify(value));

const noWindowManager = !existsSync("/usr/bin/openbox") && "openbox is not installed";

describe("the mini window", { skip: noWindowManager }, () => {
  const suiteDisplay = process.env.DISPLAY;
  let managed;
  let app;
  before(async () => {
    managed = await startManagedDisplay(`${SCREEN.width}x${SCREEN.height}x24`);
    process.env.DISPLAY = managed.display;
    app = await App.launch(program("orvtime"));
    app.mainHandle = await driver(app, "GET", "/window");
    // The debug handle gives the tests the main page's language switch.
    await app.eval("localStorage.setItem('orvl.debug', '1'); setTimeout(() => location.reload(), 0);");
    await waitFor("the debug handle", () => app.eval("return !!window.__ORVL__?.i18n").catch(() => false), {
      timeout: 20_000,
    });
    await waitFor("the MINI button", () => app.eval("return !!document.querySelector('[data-testid=tb-mini]')"));
  });
  after(async () => {
    await app?.close();
    process.env.DISPLAY = suiteDisplay;
    await managed?.stop();
  });

  // With the clock running the main thread was busy with the main window's frames, and the web
  // process of a mini page made at the press started late: the window stayed black for seconds
  // (11 s once). A mini window prepared ahead of need has its page running already, and its
  // first picture holds the counters of the running clock.
  test("regression: with the clock running, the mini window's first picture holds its counters, not black", async () => {
    await app.eval("document.querySelector('[data-testid=tb-play]').click();");
    await waitFor("the clock running", () => app.eval("return window.__ORVL__.useStore.getState().transportMode === 'playing';"));
    // The program has settled: its mini window is prepared (a build that prepares none gets
    // the same press after this wait).
    await waitFor("a prepared mini page", () => preparedMini(app), { timeout: 30_000, interval: 200 }).catch(() => null);
    await sleep(1000);

    await app.eval("document.querySelector('[data-testid=tb-mini]').click();");
    const id = await waitFor("the mini window mapped", async () => {
      const g = await miniGeometry();
      return g?.mapped ? g.id : null;
    }, { timeout: 60_000, interval: 0 });
    const first = await grabWindow(id);

    const { handle } = await waitFor("the shown mini page", async () => (await otherPages(app)).find((p) => p.visible));
    const box = await waitFor("the current counter", () => inWindow(app, handle, `
      const r = document.querySelector('[data-testid=mini-current]')?.getBoundingClientRect();
      return r ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;`), { timeout: 60_000 });
    // The same counter at 00:00:00:00, the text it holds before the page has a state.
    await app.eval("document.querySelector('[data-testid=tb-stop]').click();");
    await waitFor("the counter at zero", () =>
      inWindow(app, handle, "return document.querySelector('[data-testid=mini-current]').textContent === '00:00:00:00';"), { timeout: 20_000 });
    await sleep(300);
    const zero = crop(await grabWindow(id), box);
    await closeMini();

    const counter = crop(first, box);
    assert.ok(lightPixels(counter) > 100, `the first picture's current counter holds ${lightPixels(counter)} light pixels`);
    assert.ok(meanBrightness(first) < 80, `the first picture is the dark page, not an empty view (mean ${meanBrightness(first).toFixed(0)})`);
    assert.ok(differingShare(counter, zero) > 0.02, "the first picture shows the running clock's time, not 00:00:00:00");
  });

  test("a mini window prepared ahead is nobody's until MINI shows it, and closing it prepares the next", async () => {
    await app.evalAsync(`
      window.__miniWindow = [];
      await window.__orvHost.listen("mini-window", (open) => window.__miniWindow.push(open));
    `);
    const prepared = await waitFor("a prepared mini page", () => preparedMini(app), { timeout: 30_000, interval: 200 });
    assert.deepEqual(await app.invoke("mini_is_open"), { value: false });
    assert.equal(await xWindow(MINI), null, "no X window while prepared");
    assert.deepEqual(await app.invoke("mini_toggle", { show: false }), { value: false });
    // Its page may call nothing, and hears nothing of what goes to every window (the clock's ticks).
    await app.eval("document.querySelector('[data-testid=tb-play]').click();");
    await inWindow(app, prepared, "window.__ticks = 0; window.__orvHost.listen('timecode-tick', () => window.__ticks++);");
    await driver(app, "POST", "/window", { handle: prepared });
    try {
      assert.deepEqual(await app.invoke("mini_is_open"), { error: "forbidden" });
      assert.deepEqual(await app.evalAsync("return await window.__orvHost.window.monitors();"), { error: "forbidden" });
    } finally {
      await driver(app, "POST", "/window", { handle: app.mainHandle });
    }
    await sleep(800);
    assert.equal(await inWindow(app, prepared, "return window.__ticks;"), 0);
    assert.deepEqual(await app.eval("return window.__miniWindow;"), []);
    assert.equal(await app.eval("return window.__ORVL__.useStore.getState().miniOpen;"), false);

    const { handle } = await openMini(app);
    assert.equal(handle, prepared, "MINI shows the prepared page");
    assert.deepEqual(await app.invoke("mini_is_open"), { value: true });
    await waitFor("mini-window true", () => app.eval("return window.__miniWindow.join() === 'true';"));
    await waitFor("the clock's ticks", () => inWindow(app, handle, "return window.__ticks > 0;"));
    await app.eval("document.querySelector('[data-testid=tb-stop]').click();");

    await closeMini();
    await waitFor("mini-window false", () => app.eval("return window.__miniWindow.at(-1) === false;"));
    const next = await waitFor("the next prepared mini page", () => preparedMini(app), { timeout: 30_000, interval: 200 });
    assert.notEqual(next, prepared);
    assert.deepEqual(await app.invoke("mini_is_open"), { value: false });
  });

  test("MINI opens it at 640 × 400, kept above while pinned and not after the pin is toggled", async () => {
    const { handle, geometry } = await openMini(app);
    assert.deepEqual({ width: geometry.width, height: geometry.height }, { width: 640, height: 400 });
    await waitFor("kept above", keptAbove);
    // Re-applied 600 ms after the start: still above.
    await sleep(800);
    assert.equal(await keptAbove(), true);

    await waitFor("the pin button", () => inWindow(app, handle, "return !!document.querySelector('[data-testid=mini-pin]');"));
    await inWindow(app, handle, "document.querySelector('[data-testid=mini-pin]').click();");
    await waitFor("no longer above", async () => !(await keptAbove()));
    assert.equal(await app.eval("return localStorage.getItem('orvl.mini.pin');"), "false");
    assert.equal(await inWindow(app, handle, "return document.querySelector('[data-testid=mini-pin]').getAttribute('aria-pressed');"), "false");
    await closeMini();

    // The window starts above; the stored pin takes that back.
    await openMini(app);
    await waitFor("the stored pin applied", async () => !(await keptAbove()));
    await sleep(800);
    assert.equal(await keptAbove(), false);
    await closeMini();
    await setStored(app, "orvl.mini.pin", true);
  });

  test("a stored position on no attached monitor is not restored, the stored size is", async () => {
    await setStored(app, "orvl.mini.geom", { x: 5000, y: 5000, w: 500, h: 300 });
    await openMini(app);
    const restored = await waitFor("the stored size", async () => {
      const g = await miniGeometry();
      return g.width === 500 && g.height === 300 ? g : null;
    });
    assert.ok(restored.x >= 0 && restored.x < SCREEN.width && restored.y >= 0 && restored.y < SCREEN.height,
      `the window stays on the screen, at ${restored.x},${restored.y}`);
    await closeMini();
  });

  test("a stored position on the monitor is restored, and a move is stored 400 ms later", async () => {
    await setStored(app, "orvl.mini.geom", { x: 300, y: 200, w: 520, h: 310 });
    const { handle } = await openMini(app);
    // The frame goes to the stored corner; the page's area lies inside the frame's borders.
    const placed = await waitFor("the stored place", async () => {
      const g = await miniGeometry();
      return g.width === 520 && g.x >= 300 && g.x <= 320 && g.y >= 200 && g.y <= 250 ? g : null;
    });

    // A size that is not a number leaves the window as it is.
    await driver(app, "POST", "/window", { handle });
    try {
      assert.deepEqual(await app.evalAsync("return await window.__orvHost.window.setSize(NaN, 300);"), {
        error: "bad arguments for set-size",
      });
    } finally {
      await driver(app, "POST", "/window", { handle: app.mainHandle });
    }
    await inWindow(app, handle, "window.__orvHost.window.setPosition(arguments[0], arguments[1]);", 700, 500);
    await waitFor("the window moved", async () => (await miniGeometry()).x === placed.x + 400);
    const stored = await waitFor("the new place stored", async () => {
      const geom = JSON.parse(await app.eval("return localStorage.getItem('orvl.mini.geom');"));
      return geom.x === 700 ? geom : null;
    });
    assert.deepEqual(stored, { x: 700, y: 500, w: 520, h: 310 });
    await closeMini();
  });

  test("closing it tells the main window, which stops publishing the mini state", async () => {
    const seq = async () => {
      const { value } = await app.invoke("mini_state", { seq: 0 });
      return JSON.parse(value).seq;
    };
    await app.evalAsync(`
      window.__miniWindow = [];
      await window.__orvHost.listen("mini-window", (open) => window.__miniWindow.push(open));
    `);
    await openMini(app);
    // While open, a change the mini state carries (the language) is published.
    const open = await seq();
    await app.eval("window.__ORVL__.i18n.setLang('de');");
    await waitFor("the change published", async () => (await seq()) > open);

    await closeMini();
    await waitFor("mini-window false", () => app.eval("return window.__miniWindow.at(-1) === false;"));
    assert.equal(await app.eval("return window.__miniWindow.includes(true);"), true);
    const closed = await seq();
    await app.eval("window.__ORVL__.i18n.setLang('en');");
    await sleep(600);
    assert.equal(await seq(), closed);
  });
  // Space pressed twice 80 ms apart in the mini window played and paused again: the clock's new
  // state came back between the presses, and the mini page had no rule against a second Space.
  test("regression: Space twice 80 ms apart in the mini window plays or pauses once", async () => {
    const { handle, geometry } = await openMini(app);
    await waitFor("the mini page's show", () => inWindow(app, handle, "return !!window.__mini?.app();"));
    await run("xdotool", ["windowactivate", "--sync", geometry.id]);
    await waitFor("the mini window's focus", () => inWindow(app, handle, "return document.hasFocus();"));
    await inWindow(app, handle, `
      window.__spaces = [];
      window.addEventListener("keydown", (e) => { if (e.key === " ") window.__spaces.push(e.timeStamp); }, true);`);
    await app.eval(`
      window.__modes = [];
      window.__ORVL__.useStore.subscribe((s, p) => {
        if (s.transportMode !== p.transportMode) window.__modes.push(s.transportMode);
      });`);
    let judged = 0;
    for (let pair = 0; pair < 8 && judged < 3; pair++) {
      await inWindow(app, handle, "window.__spaces = [];");
      await app.eval("window.__modes = [];");
      await run("xdotool", ["key", "space", "sleep", "0.08", "key", "space"]);
      await sleep(1200);
      const stamps = await inWindow(app, handle, "return window.__spaces;");
      const modes = await app.eval("return window.__modes;");
      // A pair the X server stamped 180 ms apart or more (a loaded machine) is two presses.
      if (stamps.length !== 2 || stamps[1] - stamps[0] >= 160) continue;
      judged += 1;
      assert.equal(modes.length, 1, `pair ${pair} stamped ${stamps[1] - stamps[0]} ms apart: ${modes.join(" then ")}`);
    }
    assert.ok(judged >= 2, `only ${judged} pairs came less than 160 ms apart`);
    await app.eval("window.__ORVL__.useStore.getState().transportMode !== 'stopped' && document.querySelector('[data-testid=tb-stop]')?.click();");
    await closeMini();
  });
});
