// orvtime itself: the product's back end behind the GTK host, driven through the page's
// __orvHost and through X11 as a user (or window manager) would. Every window of orvtime is
// titled alike and found by its title, so all tests that start orvtime live in this one file,
// where they run one after another (node runs test files side by side).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, rmSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { App, makeHome, program, sleep, startManagedDisplay, waitFor, xClose, xWindow } from "./harness.mjs";

// The main window takes the page's title, which names the show: a fresh start has a clean,
// untitled one.
const MAIN = "Untitled \u2014 Orvalis";
const MINI = "Orvalis \u00b7 Mini";

// Collects the payloads of `event` in window.__heard[event].
function listenIn(app, event) {
  return app.evalAsync(`
    window.__heard ??= {};
    window.__heard[args[0]] = [];
    await window.__orvHost.listen(args[0], (p) => window.__heard[args[0]].push(p));
  `, event);
}
const heard = (app, event) => app.eval("return window.__heard[arguments[0]];", event);

const run = promisify(execFile);

// Where X puts the window titled `title` (its own area, without a window manager's frame):
// {x, y, width, height, mapped}, or null when there is none. `title` null gives the screen.
async function xGeometry(title) {
  try {
    const { stdout } = await run("xwininfo", title === null ? ["-root"] : ["-name", title]);
    const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)[1]);
    return {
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

// One property of the window titled `title` as xprop prints it. xprop's own search by name
// misses titles beyond Latin-1 (ours has a dash), so the window is found by xwininfo.
async function xProperty(title, name) {
  const { stdout: info } = await run("xwininfo", ["-name", title]);
  const id = /Window id: (0x[0-9a-f]+)/.exec(info)[1];
  const { stdout } = await run("xprop", ["-id", id, name]);
  return stdout;
}

// The page's window calls: {value} or {error} (the rejection text).
const windowCall = (app, name, ...args) =>
  app.evalAsync("return await window.__orvHost.window[args[0]](...args.slice(1));", name, ...args);

test("without a display orvtime says so in one line and exits 1", async () => {
  const env = { ...process.env, HOME: makeHome() };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = await new Promise((resolve) => {
    execFile(program("orvtime"), [], { env }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code : 0, stderr }));
  });
  assert.equal(result.code, 1);
  assert.match(result.stderr, /^orvtime: no display available[^\n]*\n$/);
});

describe("orvtime windows", () => {
  let app;
  before(async () => {
    app = await App.launch(program("orvtime"));
  });
  after(() => app?.close());

  test("the main window's title follows the page's and names the show", async () => {
    await waitFor("the show's title", async () => (await xWindow(MAIN))?.viewable);
    await app.eval("document.title = arguments[0];", "\u2022 Night one \u2014 Orvalis");
    await waitFor("the changed title", async () =>
      (await xWindow("\u2022 Night one \u2014 Orvalis"))?.viewable);
    await app.eval("document.title = arguments[0];", "Untitled \u2014 Orvalis");
    await waitFor("the title back", async () => (await xWindow(MAIN))?.viewable);
  });

  test("a bad argument is rejected with a text naming the command and the argument", async () => {
    const { error } = await app.invoke("mini_state", { seq: -1 });
    assert.match(error, /mini_state/);
    assert.match(error, /seq/);
  });

  test("mini_toggle opens and closes the mini window and tells main", async () => {
    await listenIn(app, "mini-window");
    assert.deepEqual(await app.invoke("mini_toggle", { show: null }), { value: true });
    await waitFor("the mini window to show", async () => (await xWindow(MINI))?.viewable);
    await waitFor("mini-window true", async () => (await heard(app, "mini-window")).length === 1);

    assert.deepEqual(await app.invoke("mini_toggle", { show: null }), { value: false });
    await waitFor("the mini window to go", async () => (await xWindow(MINI)) === null);
    // false from the toggle, and once more when the window has been destroyed
    await waitFor("mini-window false twice", async () => (await heard(app, "mini-window")).length === 3);
    assert.deepEqual(await heard(app, "mini-window"), [true, false, false]);
  });

  test("centre puts the main window in the middle of the screen", async () => {
    const screen = await xGeometry(null);
    const before = await waitFor("the main window", () => xGeometry(MAIN));
    const expected = {
      x: Math.trunc((screen.width - before.width) / 2),
      y: Math.trunc((screen.height - before.height) / 2),
    };
    assert.notDeepEqual({ x: before.x, y: before.y }, expected, "the window starts centred");
    assert.deepEqual(await windowCall(app, "center"), { value: null });
    await waitFor("the window to move", async () => {
      const { x, y } = await xGeometry(MAIN);
      return x === expected.x && y === expected.y;
    });
  });

  test("without a window manager full screen is refused, so the page can use its own", async () => {
    assert.deepEqual(await windowCall(app, "isFullscreen"), { value: false });
    const asked = Date.now();
    assert.deepEqual(await windowCall(app, "setFullscreen", true), {
      error: "the window did not go full screen",
    });
    assert.ok(Date.now() - asked < 5000);
    assert.deepEqual(await windowCall(app, "isFullscreen"), { value: false });
    // Leaving a state the window is not in is no change at all.
    assert.deepEqual(await windowCall(app, "setFullscreen", false), { value: null });
  });

  test("closing main asks the page to quit and keeps the window open", async () => {
    await app.evalAsync(`
      window.__quitRequests = [];
      await window.__orvHost.listen("quit-requested", (p) => {
        window.__quitRequests.push(p);
        window.__orvHost.invoke("quit_ack");
      });
    `);
    await xClose(MAIN);
    await waitFor("quit-requested", async () =>
      (await app.eval("return window.__quitRequests.length")) > 0);
    assert.deepEqual(await app.eval("return window.__quitRequests"), [null]);
    await sleep(300);
    assert.deepEqual(await xWindow(MAIN), { viewable: true });
    assert.equal(app.alive(), true);
  });
});

const noWindowManager = !existsSync("/usr/bin/openbox") && "openbox is not installed";

describe("window calls under a window manager", { skip: noWindowManager }, () => {
  const suiteDisplay = process.env.DISPLAY;
  let managed;
  let app;
  before(async () => {
    managed = await startManagedDisplay();
    // The program, xwininfo and xprop all take the display from here.
    process.env.DISPLAY = managed.display;
    app = await App.launch(program("orvtime"));
    await waitFor("the main window", async () => (await xGeometry(MAIN))?.mapped);
  });
  after(async () => {
    await app?.close();
    process.env.DISPLAY = suiteDisplay;
    await managed?.stop();
  });

  const wmState = (flag) => async () =>
    new RegExp(`_NET_WM_STATE_${flag}\\b`).test(await xProperty(MAIN, "_NET_WM_STATE"));
  const fullscreenState = wmState("FULLSCREEN");

  test("full screen on and off through the host: the query and X agree", async () => {
    const screen = await xGeometry(null);
    assert.deepEqual(await windowCall(app, "isFullscreen"), { value: false });
    assert.deepEqual(await windowCall(app, "setFullscreen", true), { value: null });
    assert.deepEqual(await windowCall(app, "isFullscreen"), { value: true });
    assert.equal(await fullscreenState(), true);
    const full = await xGeometry(MAIN);
    assert.deepEqual(full, { x: 0, y: 0, width: screen.width, height: screen.height, mapped: true });

    assert.deepEqual(await windowCall(app, "setFullscreen", false), { value: null });
    assert.deepEqual(await windowCall(app, "isFullscreen"), { value: false });
    assert.equal(await fullscreenState(), false);
    assert.ok((await xGeometry(MAIN)).width < screen.width);
  });

  test("Ctrl+F toggles the window's own full screen", async () => {
    const ctrlF = () =>
      app.eval("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true }));");
    await ctrlF();
    await waitFor("full screen", fullscreenState);
    assert.equal(await app.eval("return document.fullscreenElement === null;"), true);
    await ctrlF();
    await waitFor("full screen left", async () => !(await fullscreenState()));
  });

  test("toggle maximise fills the work area and restores", async () => {
    const before = await xGeometry(MAIN);
    const maximized = wmState("MAXIMIZED_HORZ");
    assert.deepEqual(await windowCall(app, "toggleMaximize"), { value: null });
    await waitFor("maximised", maximized);
    assert.deepEqual(await windowCall(app, "toggleMaximize"), { value: null });
    await waitFor("restored", async () => !(await maximized()));
    await waitFor("the old size", async () => (await xGeometry(MAIN)).width === before.width);
  });

  test("centre puts the framed window in the middle of the screen", async () => {
    const screen = await xGeometry(null);
    assert.deepEqual(await windowCall(app, "center"), { value: null });
    // The frame's title bar lies above the page's area: the page's centre sits a little below.
    await waitFor("the window centred", async () => {
      const { x, y, width, height } = await xGeometry(MAIN);
      const dx = x + width / 2 - screen.width / 2;
      const dy = y + height / 2 - screen.height / 2;
      return Math.abs(dx) <= 8 && dy >= 0 && dy <= 40;
    });
  });

  test("minimise iconifies the window", async () => {
    assert.deepEqual(await windowCall(app, "minimize"), { value: null });
    await waitFor("the window iconified", async () =>
      /Iconic/.test(await xProperty(MAIN, "WM_STATE")));
    assert.equal((await xGeometry(MAIN)).mapped, false);
  });
});

describe("quitting and restarting", () => {
  const home = makeHome();
  const stored = randomUUID();
  after(() => {
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 5 });
    } catch {}
  });

  test("an unanswered close shows the native dialog, and confirm_quit exits with 0", async () => {
    const app = await App.launch(program("orvtime"), { home });
    try {
      const dialogTitle = `Orvalis test ${randomUUID()}`;
      await app.eval("localStorage.setItem('orv-window-test', arguments[0]);", stored);
      // The front end sends its own texts once it has booted; ours must come after them.
      await app.countUiStrings();
      await waitFor("the front end's texts", async () => (await app.uiStringsSent()) > 0, {
        timeout: 3000,
      }).catch(() => {});
      assert.deepEqual(
        await app.invoke("set_ui_strings", { strings: { "native.unresponsiveTitle": dialogTitle } }),
        { value: null });
      // A page too busy to answer "quit-requested". It starts a little later, so that the
      // driver has its answer first.
      await app.eval("setTimeout(() => { const end = Date.now() + 6000; while (Date.now() < end); }, 300);");
      await sleep(600);
      const closedAt = Date.now();
      await xClose(MAIN);
      await waitFor("the native dialog", async () => (await xWindow(dialogTitle))?.viewable, {
        timeout: 8000,
      });
      const waited = Date.now() - closedAt;
      assert.ok(waited >= 2500, `the dialog came after ${waited} ms, before the watchdog's wait`);
      assert.deepEqual(await xWindow(MAIN), { viewable: true });

      // Once the page is free again it can still end the program itself.
      await waitFor("the page to answer", () => app.eval("return true"), { timeout: 10_000 });
      // Sent after the driver has its answer: the program ends before the command replies.
      await app.eval("setTimeout(() => window.__orvHost.invoke('confirm_quit'), 100);");
      await waitFor("orvtime to exit", () => app.exitCode() !== null);
      assert.equal(app.exitCode(), 0);
    } finally {
      await app.close({ keepHome: true });
    }
  });

  test("local storage survives a restart", async () => {
    const app = await App.launch(program("orvtime"), { home });
    try {
      assert.equal(await app.eval("return localStorage.getItem('orv-window-test');"), stored);
    } finally {
      await app.close({ keepHome: true });
    }
  });
});

// The main page's start: its inline pre-paint scripts under the window's Content-Security-Policy,
// the bundled Montserrat from the embedded files, the stored theme and language after a restart.
const THEME = { id: "custom", custom: "#336699" };

// Ends the program as the quit handshake does, so that WebKit writes local storage to disk.
async function quit(app) {
  await app.eval("setTimeout(() => window.__orvHost.invoke('confirm_quit'), 100);");
  await waitFor("orvtime to exit", () => app.exitCode() !== null);
}

describe("the main page's start in the window", () => {
  const home = makeHome();
  let app;

  before(async () => {
    // First run: the user picks a colour and a language; the re-render counter is asked for too.
    const first = await App.launch(program("orvtime"), { home });
    try {
      await first.eval(`
        localStorage.setItem("orvl.debug", "1");
        localStorage.setItem("orvl.rdt", "1");
        localStorage.setItem("orvl.theme", arguments[0]);`, JSON.stringify(THEME));
      await first.eval("setTimeout(() => location.reload(), 0);");
      // A script run while the page reloads can fail: that counts as not there yet.
      await waitFor("the debug handle", () =>
        first.eval("return !!window.__ORVL__?.i18n").catch(() => false));
      await first.eval("window.__ORVL__.i18n.setLang('de');");
      assert.equal(await first.eval("return window.__ORVL__.i18n.getLang();"), "de");
      await quit(first);
    } finally {
      await first.close({ keepHome: true });
    }
    app = await App.launch(program("orvtime"), { home });
    await waitFor("the interface", () => app.eval("return !!document.querySelector('[data-testid=app]')"));
  });

  after(async () => {
    await app?.close();
    rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  });

  test("the pre-paint scripts of both pages are allowed by their hashes alone, and run", async () => {
    const result = await app.evalAsync(`
      const hash = async (text) => {
        const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
        return "'sha256-" + btoa(String.fromCharCode(...new Uint8Array(digest))) + "'";
      };
      const pages = {};
      for (const name of ["index.html", "mini.html"]) {
        const response = await fetch("orv://app/" + name);
        const policy = response.headers.get("content-security-policy");
        const scripts = policy.split(";").map((d) => d.trim()).find((d) => d.startsWith("script-src"));
        const inline = [...new DOMParser().parseFromString(await response.text(), "text/html")
          .querySelectorAll("script:not([src])")].map((s) => s.textContent);
        const hashes = await Promise.all(inline.map(hash));
        pages[name] = {
          inline: inline.length,
          listed: hashes.filter((h) => scripts.split(/\\s+/).includes(h)).length,
          unsafeInline: scripts.includes("'unsafe-inline'"),
        };
      }
      const root = document.documentElement;
      return {
        pages,
        mode: root.getAttribute("data-mode"),
        counter: typeof window.__rdt?.commits === "number" && window.__rdt.commits > 0,
      };
    `);
    assert.deepEqual(result.value, {
      pages: {
        "index.html": { inline: 3, listed: 3, unsafeInline: false },
        "mini.html": { inline: 2, listed: 2, unsafeInline: false },
      },
      mode: "dark",
      // Installed by the first inline script before React loaded: React reported its commits.
      counter: true,
    });
  });

  test("Montserrat's Latin, Latin-extended and Vietnamese faces load from the embedded files", async () => {
    const result = await app.evalAsync(`
      if (document.readyState !== "complete")
        await new Promise((loaded) => addEventListener("load", loaded, { once: true }));
      await document.fonts.ready;
      const unquoted = (family) => family.replace(/["']/g, "");
      const faces = [...document.fonts].filter((f) => unquoted(f.family) === "Montserrat");
      // The files the style sheet names, as the page fetches them.
      const files = [];
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) {
          if (!(rule instanceof CSSFontFaceRule)) continue;
          const url = /url\\("?([^")]+)"?\\)/.exec(rule.style.getPropertyValue("src"))[1];
          const absolute = new URL(url, sheet.href).href;
          const response = await fetch(absolute);
          files.push({ url: absolute, type: response.headers.get("content-type"), size: (await response.arrayBuffer()).byteLength });
        }
      }
      return {
        loaded: faces.map((f) => f.status),
        sample: document.fonts.check("400 16px Montserrat", "Aa ĂăĐđƠơẠế ŁłŒœ€"),
        body: getComputedStyle(document.body).fontFamily,
        files,
      };
    `);
    const { loaded, sample, body, files } = result.value;
    // Loaded at start by the page's font preload, before any text needed them.
    assert.deepEqual(loaded, ["loaded", "loaded", "loaded"]);
    assert.equal(sample, true);
    assert.match(body, /^Montserrat,/);
    assert.equal(files.length, 3, JSON.stringify(files));
    for (const file of files) {
      assert.match(file.url, /^orv:\/\/app\/assets\/montserrat-(latin|latin-ext|vietnamese)-wght-normal-[\w-]+\.woff2$/);
      assert.equal(file.type, "font/woff2");
      assert.ok(file.size > 10_000, JSON.stringify(file));
    }
  });

  test("the stored colour and language are back after the restart", async () => {
    const result = await app.eval(`
      const probe = document.createElement("div");
      probe.style.color = "var(--orange-hi)";
      document.body.append(probe);
      const hi = getComputedStyle(probe).color.replaceAll(" ", "");
      probe.remove();
      return {
        hi,
        rgb: getComputedStyle(document.documentElement).getPropertyValue("--accent-rgb").trim(),
        lang: window.__ORVL__.i18n.getLang(),
      };
    `);
    assert.deepEqual(result, { hi: "rgb(122,156,189)", rgb: "51,102,153", lang: "de" });
  });
});
