// Clicks and keys in the real window, as an operator makes them: build/orvtime on an Xvfb of its
// own with openbox, every click, drag and key through the X server (xdotool), WebDriver only to
// set the page up and read it. Each figure is timed in the page from the input's own time stamp:
// the web view stamps a mouse or key event with the X server's time of the input, so
// `performance.now() - event.timeStamp` in the page is the input's age when the page got it,
// however long the window or the page held it, but for an error of its own, constant for a
// page and up to 263 ms seen on a loaded machine (taken on somewhere between the X server's
// clock and the page's; the X time itself is the monotonic clock's). A calibration in each
// window finds that error with presses whose moment the bench knows, checks the corrected ages
// against the ages seen from outside while the page is blocked, and prints it all; every age
// printed is corrected by it.
//
//   unshare -n sh -c 'ip link set lo up; taskset -c 2,3 dbus-run-session -- \
//     node bench/window_input.mjs [options]'
//     --part P        clicks,pause,flow,drags,typing (default all)
//     --build D[,D2]  the build folder(s) holding orvtime (default build/); with two, their
//                     windows take turns, so that before and after come from one run
//     --turns N       windows per build, the runs shared out among them (default 1, 2 with two
//                     builds); each window is a fresh start
//     --busy N        N busy loops beside it (they inherit the affinity: with `taskset -c 2,3`,
//                     --busy 2 is one per core on two cores)
//     --playing       a show of --clips clips plays during the part (typing always plays it)
//     --clips N       (default 2000)
//     --runs N        rounds of each part, or PART=N,... for some (defaults: clicks 1 (each
//                     key after each gap), pause 10, flow 10 (of 5 cues), drags 20, typing 10)
//     --gaps LIST     seconds between a key and the click after it (default 0.5,3,10)
//
// Parts:
//   clicks  after each of Shift, Ctrl, Ctrl+A, Escape, Return, Home and Space (no text field
//           focused) and a gap, a click on the cue list's title; also clicks with no key before
//           them. Per click: the age of its pointerdown when the page's scripts first got it
//           ("arrival", after what the window held) and when it went on to the page's handlers
//           ("effect", after what the page's own typing hold held too).
//   pause   Space starts the clock; 1 s or 3 s later a click on the toolbar's pause button: the
//           time from the click to the clock stopped (the page's tc_stop answered).
//   flow    "+ Cue", 80-150 ms, click NAME, Ctrl+A, type a name, at once click OSC ADDRESS,
//           80-150 ms, Ctrl+A, type an address, at once the next "+ Cue"; 5 cues a run. Fields
//           exact, stray cues, keys that reached another control or changed anything else in
//           the show, and "+ Cue" from its click to the new cue in the store.
//   drags   type into a cue's name, then at once drag its card onto a lane: clips placed.
//   typing  12 keys at a time into a cue's name while the show plays: each key's age on arrival.
//
// Targets (click to page, idle / one busy loop per core): clicks p95 50 / 150 ms, at rest and
// playing; pause within 100 ms of the click; flow 100 % fields exact, no key elsewhere, no stray
// cue, "+ Cue" p95 300 ms idle, 1 s busy and playing; drags all placed; typing p95 150 ms.
import { spawn } from "node:child_process";
import { loadavg } from "node:os";
import { join, resolve } from "node:path";
import { parseArgs } from "node:util";

import { fillTimeline, startPlaying } from "./page_show.mjs";
import { buildDir, sleep, waitFor } from "../tests/window/harness.mjs";
import { startXInput } from "../tests/window/xinput.mjs";

const { values: options } = parseArgs({
  options: {
    part: { type: "string", default: "clicks,pause,flow,drags,typing" },
    build: { type: "string", default: buildDir },
    turns: { type: "string" },
    busy: { type: "string", default: "0" },
    playing: { type: "boolean", default: false },
    clips: { type: "string", default: "2000" },
    runs: { type: "string" },
    gaps: { type: "string", default: "0.5,3,10" },
  },
});
const PARTS = options.part.split(",").map((p) => p.trim());
const BUILDS = options.build.split(",").map((dir) => resolve(dir));
const TURNS = Number(options.turns ?? (BUILDS.length > 1 ? 2 : 1));
const BUSY = Number(options.busy);
const CLIPS = Number(options.clips);
const GAPS = options.gaps.split(",").map(Number);
const DEFAULT_RUNS = { clicks: 1, pause: 10, flow: 10, drags: 20, typing: 10 };
// "--runs 5" for every part, "--runs flow=4,pause=6" for some.
const RUNS = Object.fromEntries(
  (options.runs ?? "").split(",").filter(Boolean).map((item) => (item.includes("=") ? item.split("=") : ["*", item])),
);
const runsOf = (part) => Number(RUNS[part] ?? RUNS["*"] ?? DEFAULT_RUNS[part]);
for (const part of PARTS) if (!(part in DEFAULT_RUNS)) throw new Error(`no part "${part}"`);

// The keys whose click after them once waited, as xdotool names them.
const KEYS = [
  ["Shift", "shift"],
  ["Ctrl", "ctrl"],
  ["Ctrl+A", "ctrl+a"],
  ["Escape", "Escape"],
  ["Return", "Return"],
  ["Home", "Home"],
  ["Space", "space"],
];
// More than the transport's 180 ms guard between two Space presses.
const SPACE_GAP_MS = 300;
// A click on the cue list's title changes nothing: it only makes the cue list the focused panel.
const HARMLESS = "[data-testid=cue-list-top] .panel-title";
// Long enough for anything the window or the page holds (the window's limit is 3 s, the page's 10 s).
const ARRIVAL_TIMEOUT_MS = 40_000;

// ------------------------------------------------------------------------------ the page's side

// Every pointerdown and key the page gets, timed on arrival from its own stamp; when each went on
// to the page's handlers; the clock commands; the cue count's growth. A press or key the page's
// typing hold takes is stopped in the hold's listener, which runs before any installed later: it
// is seen there, through stopImmediatePropagation.
const INSTRUMENT = `
  if (window.__bench) return;
  const b = (window.__bench = { downs: [], effects: [], keys: [], commands: [], ticks: [], cueGrowth: [] });
  const testid = (t) => (t instanceof Element ? (t.closest("[data-testid]")?.dataset.testid ?? t.tagName.toLowerCase()) : String(t?.nodeName ?? t));
  const down = (e, held) => {
    if (b.downs.length && b.downs.at(-1).stamp === e.timeStamp) return;
    b.downs.push({ stamp: e.timeStamp, at: performance.now(), wall: Date.now(), held, target: testid(e.target) });
  };
  const key = (e, rerouted) => {
    if (b.keys.slice(-4).some((k) => k.stamp === e.timeStamp && k.key === e.key)) return;
    b.keys.push({ stamp: e.timeStamp, at: performance.now(), wall: Date.now(), key: e.key, ctrl: e.ctrlKey, target: testid(e.target), rerouted });
  };
  const stop = Event.prototype.stopImmediatePropagation;
  Event.prototype.stopImmediatePropagation = function () {
    if (this.isTrusted && this.type === "pointerdown") down(this, true);
    if (this.isTrusted && this.type === "keydown") key(this, true);
    return stop.call(this);
  };
  addEventListener("pointerdown", (e) => {
    if (e.isTrusted) down(e, false);
    b.effects.push({ at: performance.now(), trusted: e.isTrusted, target: testid(e.target) });
  }, true);
  addEventListener("keydown", (e) => { if (e.isTrusted) key(e, false); }, true);
  window.__orvHost.listen("timecode-tick", (p) => b.ticks.push({ at: performance.now(), running: !!p?.running }));
  const send = window.fetch;
  window.fetch = function (url) {
    const name = String(url).split("/__cmd/")[1];
    const started = performance.now();
    const reply = send.apply(this, arguments);
    if (name && name.startsWith("tc_")) {
      const row = { name, started, answered: null };
      b.commands.push(row);
      reply.finally(() => (row.answered = performance.now()));
    }
    return reply;
  };
  const useStore = window.__ORVL__.useStore;
  let cues = useStore.getState().cues;
  let count = Object.keys(cues).length;
  useStore.subscribe((s) => {
    if (s.cues === cues) return;
    cues = s.cues;
    const n = Object.keys(cues).length;
    if (n > count) b.cueGrowth.push({ at: performance.now(), n });
    count = n;
  });
  // The show apart from the cues named: a short hash per part, to see what else changed.
  window.__benchShow = (skip) => {
    const s = useStore.getState();
    const skipped = new Set(skip);
    const hash = (value) => {
      const text = JSON.stringify(value) ?? "";
      let h = 2166136261;
      for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
      return (h >>> 0).toString(16) + ":" + text.length;
    };
    const { reading, generating, locked, ...ltc } = s.ltc;
    return {
      fps: hash(s.fps), offsetFrames: hash(s.offsetFrames), tracks: hash(s.tracks), ltc: hash(ltc),
      folders: hash(s.folders.map((f) => ({ ...f, children: f.children.filter((id) => !skipped.has(id)) }))),
      cues: hash(Object.entries(s.cues).filter(([id]) => !skipped.has(id))),
      clips: hash(Object.entries(s.clips).map(([id, { fired, audioUrl, ...kept }]) => [id, kept])),
      musicLibrary: hash(s.musicLibrary.map(({ url, ...rest }) => rest)),
      oscInputs: hash(s.oscInputs), oscOutputs: hash(s.oscOutputs), oscAddresses: hash(s.oscAddresses),
      resolumeInstances: hash(s.resolumeInstances.map(({ connecting, ...rest }) => rest)),
      scissorMode: hash(s.scissorMode), activeFolderId: hash(s.activeFolderId),
    };
  };
`;

// ------------------------------------------------------------------------------ figures

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
function stats(samples) {
  const sorted = samples.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return "no samples";
  const f = (v) => (v >= 1000 ? v.toFixed(0) : v.toFixed(1));
  return `n ${sorted.length}, p50 ${f(percentile(sorted, 50))} ms, p95 ${f(percentile(sorted, 95))} ms, max ${f(sorted.at(-1))} ms`;
}
// JSON with the keys in order: an edit rebuilds a cue with its keys in another order.
const canonical = (value) =>
  JSON.stringify(value, (key, v) => (v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : 1))) : v));
const load = () => loadavg().map((v) => v.toFixed(2)).join(" ");

// The same pauses and delays for every build: run `seed` draws the same numbers in each.
function random(seed) {
  let a = seed >>> 0;
  return (lo, hi) => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    const unit = ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    return Math.round(lo + unit * (hi - lo));
  };
}

// ------------------------------------------------------------------------------ the window

async function openWindow(build, showClips) {
  const x = await startXInput({ binary: join(build, "orvtime") });
  x.display = process.env.DISPLAY;
  try {
    await x.app.eval(INSTRUMENT);
    if (showClips) {
      await run(x, fillTimeline, CLIPS);
      await sleep(1000);
    }
    // The keyboard's focus goes to the window the pointer clicks; from then on keys go there.
    await clickAt(x, HARMLESS);
    await sleep(500);
  } catch (error) {
    await x.close();
    throw error;
  }
  return x;
}

async function run(x, fn, ...args) {
  const { value, error } = await x.app.evalAsync(`return await (${fn.toString()})(...args);`, ...args);
  if (error) throw new Error(error);
  return value;
}

const bench = (x, body, ...args) => x.app.eval(`const b = window.__bench; ${body}`, ...args);
const storeOf = (x, body, ...args) => x.store(body, ...args);

async function clickAt(x, selector) {
  await x.click(await x.middleOf(selector));
}

// A page point's screen point, without bringing anything into view.
const rectMiddle = (x, selector) =>
  x.app.eval(
    `const e = document.querySelector(arguments[0]);
     if (!e) return null;
     const r = e.getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
    selector,
  );

async function keepPlaying(x) {
  const running = await storeOf(x, "return useStore.getState().transportMode === 'playing';");
  if (!running) {
    await run(x, startPlaying, 0);
    await sleep(1500);
  }
}

async function toRest(x) {
  await x.app.evalAsync("await window.__ORVL__.useStore.getState()._transport.stop();");
}

// The clicks made since `downsFrom`: waits for `count` of them to have gone on to the page's
// handlers. Each: {arrival, effect} ages (ms) and whether the page held it.
async function clicksSince(x, downsFrom, effectsFrom, count = 1) {
  const read = () =>
    bench(x, "return { downs: b.downs.slice(arguments[0]), effects: b.effects.slice(arguments[1]) };", downsFrom, effectsFrom);
  let seen;
  const effectsAfter = (down) => seen.effects.filter((e) => e.at >= down.at);
  await waitFor(
    "the click in the page",
    async () => {
      seen = await read();
      return seen.downs.length >= count && effectsAfter(seen.downs[0]).length >= count;
    },
    { timeout: ARRIVAL_TIMEOUT_MS, interval: 20 },
  ).catch(() => {});
  // The n-th press went on with the n-th pointerdown the handlers got after the first arrived.
  const effects = seen.downs.length ? effectsAfter(seen.downs[0]) : [];
  const error = x.correction?.click ?? 0;
  return seen.downs.slice(0, count).map((down, i) => ({
    arrival: down.at - down.stamp + error,
    effect: effects[i] ? effects[i].at - down.stamp + error : Number.POSITIVE_INFINITY,
    pageHeld: down.held,
    target: down.target,
  }));
}

const marks = (x) => bench(x, "return { downs: b.downs.length, effects: b.effects.length, keys: b.keys.length, growth: b.cueGrowth.length, commands: b.commands.length };");

// ------------------------------------------------------------------------------ calibration

// An X client of the bench's own that presses through XTEST, as xdotool does, and says when:
// the wall clock read just before the request and just after the X server answered a sync, so
// the server stamped the input in between (its time is the monotonic clock's, in ms).
const PRESSER = `
import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = x11.XOpenDisplay(None)
if not d:
    sys.exit("no display")
for line in sys.stdin:
    what, arg = line.split()
    press = what.endswith("down")
    code = x11.XKeysymToKeycode(d, x11.XStringToKeysym(arg.encode())) if what.startswith("key") else 0
    before = time.time_ns()
    if code:
        xtst.XTestFakeKeyEvent(d, code, press, 0)
    else:
        xtst.XTestFakeButtonEvent(d, int(arg), press, 0)
    x11.XSync(d, 0)
    after = time.time_ns()
    print(before / 1e6, after / 1e6, flush=True)
`;

function startPresser(display) {
  const child = spawn("python3", ["-c", PRESSER], { env: { ...process.env, DISPLAY: display }, stdio: ["pipe", "pipe", "inherit"] });
  const waiting = [];
  let text = "";
  child.stdout.on("data", (chunk) => {
    text += chunk;
    for (let n = text.indexOf("\n"); n >= 0; n = text.indexOf("\n")) {
      const [before, after] = text.slice(0, n).split(" ").map(Number);
      text = text.slice(n + 1);
      waiting.shift()?.({ before, after });
    }
  });
  return {
    // {before, after}: wall-clock ms between which the X server took the input.
    send: (what, arg) =>
      new Promise((resolve) => {
        waiting.push(resolve);
        child.stdin.write(`${what} ${arg}\n`);
      }),
    close: () => {
      child.stdin.end();
      return new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[(sorted.length - 1) >> 1];
};

// Does the page's stamp of an input tell when the X server took it? Presses made by the bench's
// own X client, whose moment is known to within the sync's round trip: with the page idle, the
// stamp's error (page's Date.now() at arrival, less the age the page reckons from the stamp, less
// the moment of the press); then with the page blocked for 400 ms, the age reckoned from the
// stamp (corrected by that error) against the age seen from outside; then keys. The error is a
// constant of each page (up to hundreds of ms on a loaded machine, the same for keys): every age
// the parts print is corrected by it.
async function calibrate(x) {
  const presser = startPresser(x.display);
  try {
    const [sx, sy] = x.onScreen(await x.middleOf(HARMLESS));
    await x.xdo("mousemove", "--sync", sx, sy);
    const rows = { idle: [], blocked: [], keys: [] };
    for (let i = 0; i < 13; i++) {
      const kind = i < 5 ? "idle" : i < 10 ? "blocked" : "keys";
      const m = await marks(x);
      if (kind === "blocked") {
        await x.app.eval(`window.__block = {}; setTimeout(() => { __block.from = Date.now(); const end = performance.now() + 400; while (performance.now() < end); __block.to = Date.now(); }, 100);`);
        await sleep(250);
      }
      const button = kind !== "keys";
      const press = await presser.send(button ? "down" : "keydown", button ? "1" : "Shift_L");
      await presser.send(button ? "up" : "keyup", button ? "1" : "Shift_L");
      const field = button ? "downs" : "keys";
      await waitFor("the calibration input", async () => (await marks(x))[field] > m[field], { timeout: ARRIVAL_TIMEOUT_MS, interval: 10 });
      const got = await bench(x, `return b[arguments[0]][arguments[1]];`, field, m[field]);
      const block = kind === "blocked" ? await x.app.eval("return window.__block;") : null;
      const moment = (press.before + press.after) / 2;
      const pageAge = got.at - got.stamp;
      rows[kind].push({ window: press.after - press.before, pageAge, error: got.wall - pageAge - moment, outside: got.wall - moment, inBlock: block ? block.from <= press.before && press.after <= block.to : null });
      await sleep(400);
    }
    const click = median(rows.idle.map((r) => r.error));
    const fmt = (v) => v.toFixed(1);
    const list = (rs, f) => `[${rs.map((r) => fmt(f(r))).join(" ")}]`;
    console.log(`  calibration: clicks by the bench's own X client, taken by the X server within [${rows.idle.concat(rows.blocked).map((r) => r.window.toFixed(1)).join(" ")}] ms;`);
    console.log(`    idle page: stamp error (stamp later than the press by) ${list(rows.idle, (r) => r.error)} ms, age from the stamp ${list(rows.idle, (r) => r.pageAge)} ms, ` +
      `age from outside ${list(rows.idle, (r) => r.outside)} ms: correction ${fmt(click)} ms for this window`);
    console.log(`    page blocked 400 ms (press within the block: ${rows.blocked.filter((r) => r.inBlock).length} of ${rows.blocked.length}): ` +
      `corrected age from the stamp ${list(rows.blocked, (r) => r.pageAge + click)} ms, age from outside ${list(rows.blocked, (r) => r.outside)} ms, ` +
      `differences ${list(rows.blocked, (r) => r.outside - r.pageAge - click)} ms`);
    console.log(`    keys (Shift): stamp error ${list(rows.keys, (r) => r.error)} ms, corrected age ${list(rows.keys, (r) => r.pageAge + click)} ms, age from outside ${list(rows.keys, (r) => r.outside)} ms`);
    x.correction = { click, key: median(rows.keys.map((r) => r.error)) };
    // The window may hold the next click for the keys just pressed: one click lets it through
    // before anything is measured.
    const m = await marks(x);
    await x.xdo("click", 1);
    await clicksSince(x, m.downs, m.effects);
    await sleep(300);
    return rows;
  } finally {
    await presser.close();
  }
}

// ------------------------------------------------------------------------------ parts

// Each part: `run(x, runIndex, results)` makes one round in window `x` and adds to `results`;
// `report(results)` prints them.
const parts = {
  clicks: {
    playing: () => options.playing,
    fresh: () => ({ rows: [] }),
    async round(x, runIndex, results) {
      for (const gap of GAPS) {
        for (const [label, xkey] of [...KEYS, ["no key", null]]) {
          if (options.playing) await keepPlaying(x);
          await x.app.eval("getSelection().removeAllRanges(); if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();");
          const target = await x.middleOf(HARMLESS);
          const [sx, sy] = x.onScreen(target);
          await x.xdo("mousemove", "--sync", sx, sy);
          if (xkey === "space") {
            // Twice: the show stands (or plays) as before during the gap.
            await x.xdo("key", "space");
            await sleep(SPACE_GAP_MS);
          }
          if (xkey) await x.xdo("key", xkey);
          await sleep(gap * 1000);
          const m = await marks(x);
          await x.xdo("click", 1);
          const [click] = await clicksSince(x, m.downs, m.effects);
          results.rows.push({ key: label, gap, ...(click ?? { arrival: Infinity, effect: Infinity }) });
          // Back as it was: Space twice leaves a stopped clock paused.
          if (!options.playing && (await storeOf(x, "return useStore.getState().transportMode;")) !== "stopped") await toRest(x);
          await sleep(300);
        }
      }
    },
    report(results) {
      const rows = results.rows;
      const line = (label, list) =>
        console.log(`    ${label.padEnd(18)} effect ${stats(list.map((r) => r.effect))}; arrival ${stats(list.map((r) => r.arrival))}`);
      for (const [label] of [...KEYS, ["no key"]]) line(label, rows.filter((r) => r.key === label));
      for (const gap of GAPS) line(`gap ${gap} s`, rows.filter((r) => r.gap === gap && r.key !== "no key"));
      line("all after a key", rows.filter((r) => r.key !== "no key"));
      const slow = rows.filter((r) => r.effect > 1000);
      console.log(`    over 1 s: ${slow.filter((r) => r.key !== "no key").length} of ${rows.filter((r) => r.key !== "no key").length} after a key, ` +
        `${slow.filter((r) => r.key === "no key").length} of ${rows.filter((r) => r.key === "no key").length} with none; ` +
        `held by the page's typing hold: ${rows.filter((r) => r.pageHeld).length}`);
    },
  },

  pause: {
    playing: () => options.playing,
    fresh: () => ({ 1: [], 3: [], notRunning: 0, ticks: [] }),
    async round(x, runIndex, results) {
      for (const delay of [1, 3]) {
        await toRest(x);
        await sleep(500);
        await x.app.eval("if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();");
        const pause = await x.middleOf("[data-testid=tb-pause]");
        const [px, py] = x.onScreen(pause);
        await x.xdo("mousemove", "--sync", px, py);
        await sleep(300);
        await x.xdo("key", "space");
        await sleep(delay * 1000);
        const m = await marks(x);
        await x.xdo("click", 1);
        await waitFor("the clock to stop", () => bench(x, `
            const c = b.commands.slice(arguments[0]).find((c) => c.name === "tc_stop" && c.answered !== null);
            return !!c;`, m.commands), { timeout: ARRIVAL_TIMEOUT_MS, interval: 20 }).catch(() => {});
        const r = await bench(x, `
          const d = b.downs[arguments[0]];
          if (!d) return null;
          const stop = b.commands.slice(arguments[1]).find((c) => c.name === "tc_stop" && c.answered !== null);
          const start = b.commands.find((c) => c.name === "tc_start" && c.answered !== null && c.answered < d.stamp && c.started > d.stamp - arguments[2] - 2000);
          const tick = b.ticks.find((t) => t.at > d.stamp && !t.running);
          return { stopped: stop ? stop.answered - d.stamp : null, running: !!start, tick: tick ? tick.at - d.stamp : null };`,
          m.downs, m.commands, delay * 1000);
        results[delay].push(r?.stopped != null ? r.stopped + x.correction.click : Infinity);
        if (r && !r.running) results.notRunning += 1;
        if (r?.tick != null) results.ticks.push(r.tick + x.correction.click);
      }
      await toRest(x);
    },
    report(results) {
      console.log(`    pause 1 s after Space:  click to tc_stop answered ${stats(results[1])}`);
      console.log(`    pause 3 s after Space:  click to tc_stop answered ${stats(results[3])}`);
      console.log(`    first non-running tick after the click: ${stats(results.ticks)}; clock not yet started at the click: ${results.notRunning}`);
    },
  },

  flow: {
    playing: () => options.playing,
    fresh: () => ({ fields: 0, exact: 0, stray: 0, missing: 0, elsewhere: [], changed: [], otherFields: 0, latency: [], wrong: [] }),
    async setup(x) {
      // Where the operator's clicks go; a cue made and removed again shows the inspector's fields.
      const add = await x.middleOf("[data-testid=cue-add]");
      await x.click(add);
      await waitFor("the inspector", () => x.app.eval("return !!document.querySelector('[data-testid=insp-name]') && !!document.querySelector('[data-testid=insp-address]')"), { timeout: ARRIVAL_TIMEOUT_MS });
      const name = await rectMiddle(x, "[data-testid=insp-name]");
      const address = await rectMiddle(x, "[data-testid=insp-address]");
      const template = await storeOf(x, `const s = useStore.getState(); const c = s.cues[s.selectedCueId];
        const { id, name, oscAddress, color, ...rest } = c; useStore.getState().deleteCue(id); return rest;`);
      return { add, name, address, template };
    },
    async round(x, runIndex, results, place) {
      const draw = random(1000 + runIndex);
      const tag = `${options.playing ? "play" : "rest"}${BUSY ? "busy" : "idle"}${runIndex}`;
      const expected = Array.from({ length: 5 }, (_, i) => ({
        name: `${tag} Q${String(i + 1).padStart(2, "0")} look`,
        address: `/composition/layers/${i + 1}/clips/${runIndex + 1}/connect`,
      }));
      if (options.playing) await keepPlaying(x);
      const before = await storeOf(x, "return Object.keys(useStore.getState().cues);");
      const earlier = await storeOf(x, "return Object.values(useStore.getState().cues).map((c) => [c.id, c.name, c.oscAddress ?? '']);");
      const showBefore = await x.app.eval("return window.__benchShow([]);");
      const m = await marks(x);
      const click = async (p) => {
        const [sx, sy] = x.onScreen(p);
        await x.xdo("mousemove", sx, sy);
        await x.xdo("click", 1);
      };
      for (const cue of expected) {
        await click(place.add);
        await sleep(draw(80, 150));
        await click(place.name);
        await x.xdo("key", "ctrl+a");
        await x.xdo("type", "--delay", draw(30, 60), cue.name);
        await click(place.address);
        await sleep(draw(80, 150));
        await x.xdo("key", "ctrl+a");
        await x.xdo("type", "--delay", draw(30, 60), cue.address);
      }
      // The last field is left as an operator leaves it: a click elsewhere. The run is read once
      // that click has gone on and nothing more has come for a while: clicks and keys the window
      // or the page still held would otherwise count in the next run.
      const m2 = await marks(x);
      await clickAt(x, HARMLESS);
      await waitFor("the run's last click in the page", () => bench(x, `
          const d = b.downs.slice(arguments[0]).find((d) => d.target === "cue-list-top");
          return !!d && b.effects.some((e) => e.at >= d.at && e.target === "cue-list-top");`, m2.downs),
        { timeout: 60_000, interval: 50 }).catch(() => {});
      let last = JSON.stringify(await marks(x));
      await waitFor("the page to settle", async () => {
        await sleep(1500);
        const now = JSON.stringify(await marks(x));
        const quiet = now === last;
        last = now;
        return quiet;
      }, { timeout: 60_000, interval: 0 }).catch(() => {});
      const after = await storeOf(x, `const s = useStore.getState();
        return Object.keys(s.cues).filter((id) => !arguments[0].includes(id)).map((id) => s.cues[id]);`, before);
      // Each expected cue against the new cue that has its name or address, else the next one made.
      const unused = [...after];
      for (const want of expected) {
        let i = unused.findIndex((c) => c.name === want.name || c.oscAddress === want.address);
        if (i < 0) i = 0;
        const got = unused.splice(i, 1)[0];
        results.fields += 2;
        if (!got) {
          results.missing += 1;
          continue;
        }
        if (got.name === want.name) results.exact += 1;
        else results.wrong.push(`name "${got.name}" (wanted "${want.name}")`);
        if ((got.oscAddress ?? "") === want.address) results.exact += 1;
        else results.wrong.push(`address "${got.oscAddress ?? ""}" (wanted "${want.address}")`);
        const { id, name, oscAddress, color, ...rest } = got;
        if (canonical(rest) !== canonical(place.template)) {
          results.otherFields += 1;
          results.wrong.push(`cue "${got.name}" other fields ${JSON.stringify(rest)}`);
        }
      }
      results.stray += unused.length;
      for (const cue of unused) results.wrong.push(`stray cue "${cue.name}" "${cue.oscAddress ?? ""}"`);
      // The rest of the show against the same view of it before: cues and folders without the new cues.
      const showAfter = await x.app.eval("return window.__benchShow(arguments[0]);", after.map((c) => c.id));
      for (const key of Object.keys(showBefore)) if (showBefore[key] !== showAfter[key]) results.changed.push(key);
      // Keys typed into a cue made before this run.
      const now = await storeOf(x, "const s = useStore.getState(); return arguments[0].map(([id]) => s.cues[id] ? [id, s.cues[id].name, s.cues[id].oscAddress ?? ''] : [id, null, null]);", earlier);
      now.forEach(([, name, address], i) => {
        const [, oldName, oldAddress] = earlier[i];
        if (name !== oldName || address !== oldAddress) results.wrong.push(`earlier cue "${oldName}" "${oldAddress}" became "${name}" "${address}"`);
      });
      const page = await bench(x, `
        const downs = b.downs.slice(arguments[0]);
        const adds = downs.filter((d) => d.target === "cue-add");
        const growth = b.cueGrowth.slice(arguments[1]);
        const latency = [];
        let g = 0;
        for (const d of adds) {
          while (g < growth.length && growth[g].at < d.at) g++;
          latency.push(g < growth.length ? growth[g++].at - d.stamp : null);
        }
        const fields = new Set(["insp-name", "insp-address"]);
        const elsewhere = b.keys.slice(arguments[2]).filter((k) => !fields.has(k.target)).map((k) => k.key + "@" + k.target);
        return { latency, adds: adds.length, elsewhere };`, m.downs, m.growth, m.keys);
      results.latency.push(...page.latency.map((v) => (v === null ? Infinity : v + x.correction.click)));
      if (page.adds < expected.length) results.latency.push(...Array(expected.length - page.adds).fill(Infinity));
      results.elsewhere.push(...page.elsewhere);
    },
    report(results) {
      console.log(`    fields exact ${results.exact} of ${results.fields}; stray cues ${results.stray}; cues missing ${results.missing}; ` +
        `new cues with other fields changed ${results.otherFields}`);
      const counts = {};
      for (const k of results.elsewhere) counts[k.split("@")[1]] = (counts[k.split("@")[1]] ?? 0) + 1;
      console.log(`    keys that reached another control: ${results.elsewhere.length} ${JSON.stringify(counts)}; ` +
        `other parts of the show changed: ${results.changed.length ? [...new Set(results.changed)].join(", ") : "none"}`);
      console.log(`    "+ Cue" click to its new cue: ${stats(results.latency)}`);
      for (const w of results.wrong.slice(0, 40)) console.log(`      ${w}`);
      if (results.wrong.length > 40) console.log(`      ... ${results.wrong.length - 40} more`);
    },
  },

  drags: {
    playing: () => options.playing,
    fresh: () => ({ drags: 0, placed: 0, doubled: 0, namesExact: 0 }),
    async setup(x) {
      const cueId = await storeOf(x, `return useStore.getState().addCue({ name: "Drag me" });`);
      return { cueId };
    },
    async round(x, runIndex, results, place) {
      const draw = random(2000 + runIndex);
      if (options.playing) await keepPlaying(x);
      const card = `[data-testid=cue-card][data-cue-id="${place.cueId}"]`;
      // The cue in the inspector: a click on its card, when it is not there already.
      const shown = () => x.app.eval(`const f = document.querySelector("[data-testid=inspector-cue]"); return f?.dataset.cueId === arguments[0] && !!document.querySelector("[data-testid=insp-name]");`, place.cueId);
      if (!(await shown())) {
        await clickAt(x, card);
        await waitFor("the cue in the inspector", shown, { timeout: ARRIVAL_TIMEOUT_MS });
      }
      const clips = () => storeOf(x, `return Object.values(useStore.getState().clips).filter((c) => c.cueId === arguments[0]).length;`, place.cueId);
      const had = await clips();
      const from = await x.middleOf(card);
      const field = await rectMiddle(x, "[data-testid=insp-name]");
      const lane = await storeOf(x, `
        const s = useStore.getState();
        const track = s.folders.find((f) => f.id === s.activeFolderId).tracks.find((t) => t.kind === "video");
        const laneElement = document.querySelector('[data-testid="lane-' + track.id + '"]');
        const r = laneElement.getBoundingClientRect();
        // Within the part of the lane in view: the timeline scrolls with a playing show.
        let box = laneElement.parentElement;
        while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowX)) box = box.parentElement;
        const view = (box ?? document.documentElement).getBoundingClientRect();
        const left = Math.max(r.x, view.x, 0), right = Math.min(r.right, view.right, innerWidth);
        return { x: Math.min(right - 40, left + 150 + (arguments[0] % 8) * 80), y: r.y + r.height / 2 };`, runIndex);
      const name = `Drag ${String(runIndex + 1).padStart(2, "0")}`;
      const [fx, fy] = x.onScreen(field);
      await x.xdo("mousemove", fx, fy);
      await x.xdo("click", 1);
      await x.xdo("key", "ctrl+a");
      await x.xdo("type", "--delay", draw(30, 60), name);
      const [x0, y0] = x.onScreen(from);
      const [x1, y1] = x.onScreen(lane);
      await x.xdo("mousemove", x0, y0);
      await x.xdo("mousedown", 1);
      for (let step = 1; step <= 12; step += 1) {
        await x.xdo("mousemove", Math.round(x0 + ((x1 - x0) * step) / 12), Math.round(y0 + ((y1 - y0) * step) / 12));
        await sleep(25);
      }
      await x.xdo("mouseup", 1);
      await waitFor("the clip", async () => (await clips()) > had, { timeout: 15_000 }).catch(() => {});
      await sleep(500);
      const now = await clips();
      results.drags += 1;
      if (now === had + 1) results.placed += 1;
      if (now > had + 1) results.doubled += 1;
      if ((await storeOf(x, "return useStore.getState().cues[arguments[0]].name;", place.cueId)) === name) results.namesExact += 1;
      await x.app.eval("getSelection().removeAllRanges();");
    },
    report(results) {
      console.log(`    clips placed ${results.placed} of ${results.drags} drags (more than one clip: ${results.doubled}); names typed before them exact ${results.namesExact} of ${results.drags}`);
    },
  },

  typing: {
    playing: () => true,
    fresh: () => ({ ages: [], rounds: 0, exact: 0 }),
    async setup(x) {
      const cueId = await storeOf(x, `return useStore.getState().addCue({ name: "Typed" });`);
      return { cueId };
    },
    async round(x, runIndex, results, place) {
      const draw = random(3000 + runIndex);
      await keepPlaying(x);
      const shown = () => x.app.eval(`const f = document.querySelector("[data-testid=inspector-cue]"); return f?.dataset.cueId === arguments[0] && !!document.querySelector("[data-testid=insp-name]");`, place.cueId);
      if (!(await shown())) {
        await clickAt(x, `[data-testid=cue-card][data-cue-id="${place.cueId}"]`);
        await waitFor("the cue in the inspector", shown, { timeout: ARRIVAL_TIMEOUT_MS });
      }
      const field = await rectMiddle(x, "[data-testid=insp-name]");
      const [fx, fy] = x.onScreen(field);
      // Twelve keys, one of them a capital, typed as an operator does: a click into the field,
      // Ctrl+A, the keys. A key waits for whatever the window holds before it, the click too.
      const text = `Q${String(runIndex).padStart(2, "0")} lookmore`;
      const m = await marks(x);
      await x.xdo("mousemove", fx, fy);
      await x.xdo("click", 1);
      await x.xdo("key", "ctrl+a");
      await sleep(200);
      await x.xdo("type", "--delay", draw(30, 60), text);
      await waitFor("the keys", async () => (await marks(x)).keys - m.keys >= text.length + 3, { timeout: ARRIVAL_TIMEOUT_MS, interval: 50 }).catch(() => {});
      await sleep(500);
      const ages = await bench(x, `return b.keys.slice(arguments[0]).filter((k) => k.key.length === 1 && !k.ctrl).map((k) => k.at - k.stamp);`, m.keys);
      results.ages.push(...ages.map((age) => age + x.correction.key));
      results.rounds += 1;
      if ((await storeOf(x, "return useStore.getState().cues[arguments[0]].name;", place.cueId)) === text) results.exact += 1;
      await sleep(1000);
    },
    report(results) {
      console.log(`    key to page (${CLIPS} clips playing): ${stats(results.ages)}; names exact ${results.exact} of ${results.rounds}`);
    },
  },
};

// ------------------------------------------------------------------------------ main

const busy = [];
for (let i = 0; i < BUSY; i++) busy.push(spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
const stopBusy = () => {
  for (const loop of busy) loop.kill("SIGKILL");
};
process.on("exit", stopBusy);

console.log(`window input bench: parts ${PARTS.join(",")}; ${BUSY} busy loop(s); ${options.playing ? `playing ${CLIPS} clips` : "at rest"}; ` +
  `gaps ${GAPS.join(",")} s; builds ${BUILDS.join(", ")}; ${TURNS} window(s) a build`);
console.log(`load at start: ${load()} (1, 5, 15 min)`);
try {
  for (const name of PARTS) {
    const part = parts[name];
    const runs = runsOf(name);
    const results = BUILDS.map(() => part.fresh());
    console.log(`\n${name}: ${runs} run(s) a build${part.playing() ? `, ${CLIPS} clips playing` : ", at rest"}`);
    // Runs shared out among the turns; the builds' windows take turns.
    const perTurn = Math.ceil(runs / TURNS);
    for (let turn = 0; turn < TURNS; turn++) {
      const first = turn * perTurn;
      const last = Math.min(runs, first + perTurn);
      if (first >= last) break;
      for (const [b, build] of BUILDS.entries()) {
        const x = await openWindow(build, part.playing());
        try {
          console.log(` build ${b + 1} (${build}), window ${turn + 1} (runs ${first + 1}-${last}), load ${load()}:`);
          await calibrate(x);
          if (part.playing()) {
            await run(x, startPlaying, 0);
            await sleep(2000);
          }
          const place = part.setup ? await part.setup(x) : null;
          for (let r = first; r < last; r++) await part.round(x, r, results[b], place);
        } finally {
          await x.close();
        }
      }
    }
    console.log(`${name}, load ${load()}:`);
    for (const [b, build] of BUILDS.entries()) {
      console.log(`  build ${b + 1} (${build}):`);
      part.report(results[b]);
    }
  }
} finally {
  stopBusy();
}
console.log(`\nload at the end: ${load()}`);
