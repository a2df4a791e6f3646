// orvtime as a desktop program: its command line without a display, one running window per
// user and data folder (a second start hands its show over), the window's icon and class, the
// log file, and the end by SIGTERM (logout, shutdown, kill) with the show kept by the autosave.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { App, homeEnv, makeHome, program, startManagedDisplay, waitFor, xWindow } from "./harness.mjs";

const run = promisify(execFile);
const MAIN = "Untitled \u2014 Orvalis";
const APP_ID = "com.kestrova.timecode";

// Runs orvtime to its end: {code, stdout, stderr}.
function runOrvtime(args, env, cwd = undefined) {
  return new Promise((resolve) => {
    execFile(program("orvtime"), args, { env, cwd, timeout: 60_000 }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}

function removeHome(home) {
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  } catch {}
}

// One property of the window titled `title`, as xprop prints it.
async function xProperty(title, name) {
  const { stdout: info } = await run("xwininfo", ["-name", title]);
  const id = /Window id: (0x[0-9a-f]+)/.exec(info)[1];
  const { stdout } = await run("xprop", ["-id", id, name]);
  return stdout;
}

// The pids of the running processes whose program is build/orvtime and whose home is one of
// `homes`: a benchmark or another suite may run the same build at the same time with homes of
// their own.
function orvtimeProcesses(homes) {
  const orvtime = realpathSync(program("orvtime"));
  const wanted = new Set(homes.map((h) => `HOME=${h}`));
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== orvtime) continue;
      const environment = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environment.some((v) => wanted.has(v))) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

// The page's interface is up: the boot sequence has run its steps.
const interfaceUp = (app) =>
  waitFor("the interface", () => app.eval("return !!document.querySelector('[data-testid=app]')"), {
    timeout: 30_000,
  });

// An edit as the operator makes one: a new folder from the cue list's button.
const folders = (app) => app.eval("return document.querySelectorAll('[data-testid=folder-row]').length");
async function addFolder(app) {
  const before = await folders(app);
  await app.eval("document.querySelector('[data-testid=folder-add]').click();");
  await waitFor("the new folder", async () => (await folders(app)) === before + 1);
  return before + 1;
}

const title = (app) => app.eval("return document.title");

const noWindowManager = !existsSync("/usr/bin/openbox") && "openbox is not installed";

describe("the command line without a display", () => {
  const home = makeHome();
  after(() => removeHome(home));
  const env = { ...process.env, ...homeEnv(home) };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;

  const cases = [
    { args: ["--help"], code: 0, stdout: /^Usage: orvtime \[SHOW\]\n[\s\S]*--selftest[\s\S]*--automation/, stderr: /^$/ },
    { args: ["--version"], code: 0, stdout: /^Orvalis \d+\.\d+\.\d+\n$/, stderr: /^$/ },
    { args: ["--bogus", "--version"], code: 0, stdout: /^Orvalis \d+\.\d+\.\d+\n$/, stderr: /^$/ },
    // An unknown option is passed over: the start goes on to the window, which needs a display.
    { args: ["--bogus", "show.orvl"], code: 1, stdout: /^$/, stderr: /^orvtime: no display available/ },
  ];
  for (const c of cases) {
    test(`orvtime ${c.args.join(" ")} exits ${c.code}`, async () => {
      const result = await runOrvtime(c.args, env);
      assert.equal(result.code, c.code, result.stderr);
      assert.match(result.stdout, c.stdout);
      assert.match(result.stderr, c.stderr);
    });
  }

  test("none of them started a service: no data folder, no log", () => {
    assert.equal(existsSync(join(home, "data", APP_ID)), false);
    assert.equal(existsSync(join(home, "state", APP_ID)), false);
  });
});

// Under a window manager, which is what brings a minimised window back.
describe("one running window per data folder", { skip: noWindowManager }, () => {
  const suiteDisplay = process.env.DISPLAY;
  const home = makeHome();
  const env = () => ({ ...process.env, ...homeEnv(home) });
  let managed;
  let app;
  before(async () => {
    managed = await startManagedDisplay();
    // The program, xwininfo and xprop all take the display from here.
    process.env.DISPLAY = managed.display;
    app = await App.launch(program("orvtime"), { home });
    await interfaceUp(app);
  });
  after(async () => {
    await app?.close();
    process.env.DISPLAY = suiteDisplay;
    await managed?.stop();
    removeHome(home);
  });

  test("the window carries its icon and class, and its log file a start line", async () => {
    await waitFor("the window's title", async () => (await xWindow(MAIN))?.viewable);
    assert.match(await xProperty(MAIN, "_NET_WM_ICON"), /_NET_WM_ICON\(CARDINAL\) = /);
    assert.match(await xProperty(MAIN, "WM_CLASS"), /WM_CLASS\(STRING\) = "orvtime", "Orvalis"/);
    const log = join(home, "state", APP_ID, "orvtime.log");
    const started = new RegExp(
      `^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Orvalis \\d+\\.\\d+\\.\\d+ started \\(pid ${app.pid},`,
      "m");
    await waitFor("the start line", () => existsSync(log) && started.test(readFileSync(log, "utf8")));
  });

  test("a second start hands its show to the running window and ends", async () => {
    writeFileSync(join(home, "Second Show.orvl"), JSON.stringify({ __format: "orvalis-project" }));
    // Named relative to the second start's own folder, as a file manager or a shell does.
    const second = await runOrvtime(["Second Show.orvl"], env(), home);
    assert.equal(second.code, 0, second.stderr);
    assert.equal(second.stderr, "");
    await waitFor("the show in the running window", async () =>
      (await title(app)) === "Second Show \u2014 Orvalis", { timeout: 20_000 });
    assert.deepEqual(orvtimeProcesses([home]), [app.pid]);
  });

  test("with unsaved changes the running window asks before it opens the handed-over show", async () => {
    await addFolder(app);
    await waitFor("the unsaved mark", async () => (await title(app)) === "\u2022 Second Show \u2014 Orvalis");
    const third = join(home, "Third.orvl");
    writeFileSync(third, JSON.stringify({ __format: "orvalis-project" }));
    assert.equal((await runOrvtime([third], env())).code, 0);
    const question = await waitFor("the unsaved-changes question", () =>
      app.eval("return document.querySelector('[data-testid=dialog-message]')?.textContent ?? null"));
    assert.match(question, /If you open another file without saving, those changes will be lost\./);
    assert.equal(await title(app), "\u2022 Second Show \u2014 Orvalis");
    await app.eval("document.querySelector('[data-testid=dialog-discard]').click();");
    await waitFor("the third show", async () => (await title(app)) === "Third \u2014 Orvalis");
  });

  test("the log holds the page's console lines and every line once, and standard error stays quiet", async () => {
    const log = join(home, "state", APP_ID, "orvtime.log");
    await app.eval("console.error('a line of the page for the log');");
    await waitFor("the page's line in the log", () =>
      /a line of the page for the log/.test(readFileSync(log, "utf8")));
    const lines = readFileSync(log, "utf8")
      .split("\n")
      .filter((line) => line !== "")
      .map((line) => line.slice("YYYY-MM-DD HH:MM:SS.mmm ".length));
    const said = lines.filter((line) => !line.startsWith("[log] "));
    assert.deepEqual(said.filter((line, i) => said.indexOf(line) !== i), []);
    // What the driver heard of the program's standard error: nothing of the program's own.
    assert.doesNotMatch(app.driverLog, /ALSA lib|JACK|\[bpm-link\]|orvtime|GLib|Gtk/);
  });

  // WebKit wrote the page's console lines to the log as they were: a line break in the page's
  // text began a line of the log, so a page could forge the program's start line or the log's
  // flush marker.
  test("regression: a page's console text with line breaks stays one escaped line of the log", async () => {
    const log = join(home, "state", APP_ID, "orvtime.log");
    const forgedStart = "2026-01-02 03:04:05.678 Orvalis 9.9.9 started (pid 1, instance forged)";
    await app.eval("console.log(arguments[0]);",
      `page text\n${forgedStart}\r\n\u0001orv-log-flush 999999\nforged tail \\ \u00e9`);
    // An error nobody catches goes to the log the same way.
    await app.eval("setTimeout(() => { throw new Error('thrown\\nforged thrown line'); });");
    const stamp = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} /;
    const lines = () => readFileSync(log, "utf8").split("\n").filter((line) => line !== "");
    await waitFor("both lines in the log", () =>
      lines().some((line) => line.includes("page text")) &&
      lines().some((line) => line.includes("uncaught error: Error: thrown")));

    const said = lines().map((line) => line.replace(stamp, ""));
    assert.deepEqual(said.filter((line) => line.includes("page text")), [
      `[page main] console.log: page text\\n${forgedStart}\\r\\n\\x01orv-log-flush 999999\\nforged tail \\\\ \u00e9`,
    ]);
    // The page's own handler logs the error too, as a line of its own.
    const thrown = said.filter((line) => line.startsWith("[page main] uncaught error: "));
    assert.equal(thrown.length, 1, thrown.join("\n"));
    assert.match(thrown[0], /^\[page main\] uncaught error: Error: thrown\\nforged thrown line/);
    assert.deepEqual(said.filter((line) => /^(forged|Orvalis 9\.9\.9|\u0001)/.test(line)), []);
    assert.doesNotMatch(readFileSync(log, "utf8"), /\u0001|^\S+ \S+ Orvalis 9\.9\.9 started/m);
  });

  test("a second start without a show brings the minimised window back and opens nothing", async () => {
    const THIRD = "Third \u2014 Orvalis";
    await app.evalAsync("await window.__orvHost.window.minimize();");
    await waitFor("the window minimised", async () => /Iconic/.test(await xProperty(THIRD, "WM_STATE")));
    assert.equal((await runOrvtime([], env())).code, 0);
    await waitFor("the window back", async () => /Normal/.test(await xProperty(THIRD, "WM_STATE")));
    assert.deepEqual(await xWindow(THIRD), { viewable: true });
    assert.equal(await title(app), THIRD);
    assert.deepEqual(orvtimeProcesses([home]), [app.pid]);
  });

  test("a start with a data folder of its own runs a window of its own", async () => {
    const other = await App.launch(program("orvtime"));
    try {
      assert.deepEqual(orvtimeProcesses([home, other.home]).sort(), [app.pid, other.pid].sort());
    } finally {
      await other.close();
    }
  });
});

// SIGTERM is what logout, shutdown and kill send: nobody is there to answer a question.
describe("SIGTERM ends the window without a question", () => {
  const homes = [];
  after(() => homes.forEach(removeHome));

  async function terminate(app) {
    const sent = Date.now();
    process.kill(app.pid, "SIGTERM");
    await waitFor("orvtime to end", () => app.exitCode() !== null, { timeout: 20_000 });
    return Date.now() - sent;
  }

  test("with an untouched show it exits with 0 within seconds", async () => {
    const home = makeHome();
    homes.push(home);
    const app = await App.launch(program("orvtime"), { home });
    try {
      await interfaceUp(app);
      const took = await terminate(app);
      assert.equal(app.exitCode(), 0);
      assert.ok(took < 10_000, `SIGTERM took ${took} ms`);
    } finally {
      await app.close({ keepHome: true });
    }
  });

  test("an edit made just before is kept by the autosave and back at the next start", async () => {
    const home = makeHome();
    homes.push(home);
    const bootFile = join(home, "data", APP_ID, "autosave", "boot.json");
    const first = await App.launch(program("orvtime"), { home });
    let edited = 0;
    try {
      await interfaceUp(first);
      // The start has come up (else three quick starts would set the autosave aside as a crash).
      await waitFor("the start to count as good", () =>
        existsSync(bootFile) && readFileSync(bootFile, "utf8").trim() === "0");
      // Within the page's own delay before it hands a change to the autosave.
      edited = await addFolder(first);
      const took = await terminate(first);
      assert.equal(first.exitCode(), 0);
      assert.ok(took < 10_000, `SIGTERM took ${took} ms`);
    } finally {
      await first.close({ keepHome: true });
    }
    const next = await App.launch(program("orvtime"), { home });
    try {
      await waitFor("the unsaved show back", async () =>
        (await title(next)) === "\u2022 Untitled \u2014 Orvalis", { timeout: 30_000 });
      assert.equal(await folders(next), edited);
    } finally {
      await next.close({ keepHome: true });
    }
  });

  // The last show's file was damaged after it had been saved: the next start brought the show
  // back from the autosave without a word and without the unsaved mark, while the file on disk
  // stayed damaged and nothing said so.
  test("regression: a last show whose file cannot be read comes back unsaved, and the operator is told", async () => {
    const home = makeHome();
    homes.push(home);
    const show = join(home, "Kept Show.orvl");
    writeFileSync(show, JSON.stringify({ __format: "orvalis-project" }));
    const bootFile = join(home, "data", APP_ID, "autosave", "boot.json");
    const autosave = join(home, "data", APP_ID, "autosave", "project.json");
    const first = await App.launch(program("orvtime"), { home, args: [show] });
    try {
      await waitFor("the show", async () => (await title(first)) === "Kept Show \u2014 Orvalis", { timeout: 30_000 });
      await waitFor("the start to count as good", () =>
        existsSync(bootFile) && readFileSync(bootFile, "utf8").trim() === "0");
      // The autosave knows the show by its file, saved.
      await waitFor("the autosave of the saved show", () =>
        existsSync(autosave) && /Kept Show\.orvl.{0,8}dirty.{0,8}false/.test(readFileSync(autosave, "utf8")));
      await terminate(first);
    } finally {
      await first.close({ keepHome: true });
    }
    const damaged = '{"__format":"orvalis-project","folders":[';
    writeFileSync(show, damaged);
    const next = await App.launch(program("orvtime"), { home });
    try {
      await waitFor("the show back, unsaved", async () =>
        (await title(next)) === "\u2022 Kept Show \u2014 Orvalis", { timeout: 30_000 });
      const shown = await waitFor("the dialog", () =>
        next.eval(`
          const box = document.querySelector("[data-testid=dialog]");
          return box && {
            title: box.querySelector("[data-testid=dialog-title]")?.textContent ?? "",
            message: box.querySelector("[data-testid=dialog-message]")?.textContent ?? "",
          };`));
      assert.equal(shown.title, "The show file could not be read");
      assert.equal(
        shown.message,
        `The file of the last show, ${show}, could not be read:\n` +
          "Damaged file: read failed: not a project file: it ends inside an object or array at byte 41\n\n" +
          "The show was restored from the autosave and is not saved: save it to keep it.");
      assert.equal(readFileSync(show, "utf8"), damaged);
    } finally {
      await next.close({ keepHome: true });
    }
  });
});
