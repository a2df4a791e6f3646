// The mini window in the real program under a window manager (openbox on a display of its own,
// so its titles cannot meet those of orvtime.test.mjs): opened by the MINI button, kept above
// other windows while pinned, its size and place restored from the web storage both windows
// share, and its end heard by the main window, which then stops publishing the mini state.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { App, program, sleep, startManagedDisplay, waitFor, xClose } from "./harness.mjs";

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

async function openMini(app) {
  // A test that failed half-way may have left it open.
  if (await miniGeometry()) await closeMini();
  const before = new Set(await driver(app, "GET", "/window/handles"));
  await app.eval("document.querySelector('[data-testid=tb-mini]').click();");
  const geometry = await waitFor("the mini window", async () => {
    const g = await miniGeometry();
    return g?.mapped ? g : null;
  });
  const handle = await waitFor("the mini window's handle", async () =>
    (await driver(app, "GET", "/window/handles")).find((h) => !before.has(h)));
  await waitFor("the mini page", () =>
    inWindow(app, handle, "return document.readyState === 'complete' && !!window.__orvHost").catch(() => false));
  return { handle, geometry };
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
