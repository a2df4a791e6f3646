// The mini window's start in the real window program: MINI is pressed, and the time runs until
// the mini window is mapped on the X display, until its page begins to load (the page's own
// time origin) and until the window shows the page's first picture (an X screenshot of it holds
// the counters' light text). Optionally while the show's clock runs and with busy loops beside
// it, one per core.
//
//   ORV_BUILD_DIR=build xvfb-run -a dbus-run-session -- node bench/mini_open.mjs
//       [--runs N] [--play] [--busy N] [--compare DIR]
//
// --compare DIR measures the orvtime of another build (the one before a change) in the same
// run, after this one's, beside the same busy loops.
//
// Everything the mini page needs before its first picture (its web process's start, its page
// and its files, served by the window program's main thread) waits for turns of that thread;
// while the clock runs, the main window's frame updates keep it busy. A build that keeps a mini
// window prepared (its page loaded, hidden) has done all that before MINI: each press waits
// until the prepared page says it waits for its show (a build that prepares none is found out
// at the first press, which then waits PREPARED_WAIT_MS in vain). Target: the first picture
// within 2 s, also with --play --busy <cores>.
import { spawn } from "node:child_process";
import { execFile } from "node:child_process";
import { join, resolve } from "node:path";
import { promisify, parseArgs } from "node:util";
import { App, buildDir, sleep, startXvfb, waitFor, xClose } from "../tests/window/harness.mjs";
import { grabWindow } from "../tests/window/image.mjs";

const run = promisify(execFile);
const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "5" },
    play: { type: "boolean", default: false },
    busy: { type: "string", default: "0" },
    compare: { type: "string" },
  },
});
const RUNS = Number(options.runs);
const BUSY = Number(options.busy);
const MINI = "Orvalis \u00b7 Mini";
// A first picture is never waited for longer than this.
const GIVE_UP_MS = 60_000;
// How long a press waits for a prepared mini page (its web process starts beside the busy loops).
const PREPARED_WAIT_MS = 60_000;

async function miniWindow() {
  try {
    const { stdout } = await run("xwininfo", ["-name", MINI]);
    return /IsViewable/.test(stdout) ? /Window id: (0x[0-9a-f]+)/.exec(stdout)[1] : null;
  } catch {
    return null;
  }
}

// The counters' digits are white and bright green: a page that has drawn holds such pixels, a
// window that shows nothing yet (black, or the toolkit's grey) holds none.
function drawn(image) {
  let light = 0;
  for (let i = 0; i < image.rgba.length; i += 4) {
    if (Math.max(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]) > 200) light += 1;
  }
  return light > 200;
}

async function driver(app, method, path, body) {
  const res = await fetch(app.base + app.session + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (await res.json()).value;
}

// Whether some page other than the main one is a prepared mini page waiting for its show.
async function preparedWaiting(app, main) {
  for (const handle of await driver(app, "GET", "/window/handles")) {
    if (handle === main) continue;
    await driver(app, "POST", "/window", { handle });
    try {
      if ((await app.eval("return window.__mini?.phase?.() ?? null;")) === "waiting") return true;
    } finally {
      await driver(app, "POST", "/window", { handle: main });
    }
  }
  return false;
}

// When the mini page began to load, in ms since 1970 (its performance.timeOrigin).
async function pageOrigin(app, main) {
  const handle = (await driver(app, "GET", "/window/handles")).find((h) => h !== main);
  if (!handle) return null;
  await driver(app, "POST", "/window", { handle });
  try {
    return await app.eval("return performance.timeOrigin;");
  } finally {
    await driver(app, "POST", "/window", { handle: main });
  }
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
function summary(label, samples) {
  const sorted = samples.filter((v) => v !== null).sort((a, b) => a - b);
  const missing = samples.length - sorted.length;
  if (sorted.length === 0) return `${label}: none within ${GIVE_UP_MS} ms`;
  return (
    `${label}: p50 ${percentile(sorted, 50)} ms, max ${sorted.at(-1)} ms` +
    (missing ? `, ${missing} of ${samples.length} not within ${GIVE_UP_MS} ms` : "")
  );
}

// The runs of one build's program: one row per press.
async function measure(build) {
  const app = await App.launch(join(build, "orvtime"));
  const rows = [];
  try {
    await waitFor("the MINI button", () => app.eval("return !!document.querySelector('[data-testid=tb-mini]')"), {
      timeout: 30_000,
    });
    const main = await driver(app, "GET", "/window");
    if (options.play) {
      await app.eval("document.querySelector('[data-testid=tb-play]').click();");
      await sleep(1000);
    }
    let prepares = true;
    for (let runIndex = 0; runIndex < RUNS; runIndex++) {
      if (prepares) {
        const since = Date.now();
        prepares = await waitFor("a prepared mini page", () => preparedWaiting(app, main), {
          timeout: PREPARED_WAIT_MS,
          interval: 200,
        }).catch(() => false);
        console.log(prepares ? `prepared mini page waiting after ${Date.now() - since} ms` : "no prepared mini page");
      }
      const clicked = Date.now();
      await app.eval("document.querySelector('[data-testid=tb-mini]').click();");
      let id = null;
      let mapped = null;
      let shown = null;
      // Screenshots of the mapped window before the first that holds the counters.
      let unpainted = 0;
      while (Date.now() - clicked < GIVE_UP_MS) {
        if (!id) {
          id = await miniWindow();
          if (id) mapped = Date.now() - clicked;
          continue;
        }
        try {
          if (drawn(await grabWindow(id))) {
            shown = Date.now() - clicked;
            break;
          }
          unpainted += 1;
        } catch {
          // the window is being drawn or resized: the next grab
        }
        await sleep(50);
      }
      const origin = await pageOrigin(app, main).catch(() => null);
      const loading = origin === null ? null : Math.round(origin - clicked);
      rows.push({ mapped, loading, shown, unpainted });
      console.log(
        `run ${runIndex + 1}: mapped ${mapped} ms, page loading from ${loading} ms, first picture ${shown ?? "none"} ms` +
          ` (${unpainted} screenshots of the mapped window before it)`,
      );
      await xClose(MINI);
      await waitFor("the mini window to go", async () => (await miniWindow()) === null, { timeout: 30_000 });
      await sleep(500);
    }
  } finally {
    await app.close();
  }
  return rows;
}

const variants = [{ name: "this build", build: resolve(buildDir) }];
if (options.compare) variants.push({ name: `compared (${options.compare})`, build: resolve(options.compare) });

const screen = await startXvfb("1920x1200x24");
process.env.DISPLAY = screen.display;
const busy = [];
const results = [];
console.log(`load before: ${(await import("node:os")).loadavg().map((v) => v.toFixed(1)).join(" ")} (1, 5, 15 min)`);
try {
  for (let i = 0; i < BUSY; i++) busy.push(spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
  for (const variant of variants) {
    console.log(`\n${variant.name}: ${variant.build}`);
    results.push(await measure(variant.build));
  }
} finally {
  for (const loop of busy) loop.kill();
  await screen.stop();
}
for (const [i, variant] of variants.entries()) {
  const rows = results[i];
  console.log(
    `\n${variant.name}: mini window start${options.play ? ", clock running" : ""}${BUSY ? `, ${BUSY} busy loops` : ""} (${RUNS} runs)`,
  );
  console.log(summary("mapped", rows.map((r) => r.mapped)));
  console.log(summary("page loading", rows.map((r) => r.loading)));
  console.log(summary("first picture", rows.map((r) => r.shown)));
  console.log(`runs whose first screenshot of the mapped window held no counters: ${rows.filter((r) => r.unpainted > 0).length} of ${rows.length}`);
}
console.log(`\nload after: ${(await import("node:os")).loadavg().map((v) => v.toFixed(1)).join(" ")}`);
