// orvtime itself: the product's back end behind the GTK host, driven through the page's
// __orvHost and through X11 as a user (or window manager) would.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";

import { App, makeHome, program, sleep, waitFor, xClose, xWindow } from "./harness.mjs";

const MAIN = "Orvalis";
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

describe("quitting and restarting", () => {
  const home = makeHome();
  const stored = randomUUID();
  after(async () => {
    const { rmSync } = await import("node:fs");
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
      await app.eval(`
        window.__uiStringsCalls = 0;
        const send = window.fetch;
        window.fetch = function (url) {
          if (String(url).endsWith("/__cmd/set_ui_strings")) window.__uiStringsCalls++;
          return send.apply(this, arguments);
        };`);
      await waitFor("the front end's texts", () => app.eval("return window.__uiStringsCalls > 0"), {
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
