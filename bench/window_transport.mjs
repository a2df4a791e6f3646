// Space to a running clock in the real window: a WebDriver key action presses Space in
// build/orvtime, and the time runs from the key event's own time stamp in the page to the first
// "timecode-tick" that says the clock runs. Two kinds of start alternate: from stopped (the
// transport's full start: stop, rate, offset, seek, schedule push, start) and from paused
// (rate, seek, schedule push, start). Optionally with busy loops beside it, one per core.
//
//   ORV_BUILD_DIR=build xvfb-run -a dbus-run-session -- node bench/window_transport.mjs
//       [--runs N] [--busy N]
//
// --busy N starts N busy loops for the time of the measurement (they inherit this process's
// CPU affinity, so `taskset -c 2,3 ... --busy 2` is one busy loop per core on two cores).
// Targets: p95 under 50 ms idle, under 150 ms with one busy loop per core.
import { spawn } from "node:child_process";
import { parseArgs } from "node:util";
import { App, program, sleep, waitFor } from "../tests/window/harness.mjs";

const { values: options } = parseArgs({
  options: { runs: { type: "string", default: "30" }, busy: { type: "string", default: "0" } },
});
const RUNS = Number(options.runs);
// Starts not counted: the first ones after start-up meet the page and the program still busy.
const WARM_UP = 3;
const BUSY = Number(options.busy);
// More than the transport's 180 ms guard between two Space presses.
const SPACE_GAP_MS = 300;

// The page's side: every Space the page gets, every tick of a running clock, and when each
// clock and schedule command left the page and came back (the host's commands are fetches).
const INSTRUMENT = `
  const bench = (window.__bench = { presses: [], ticks: [], commands: [] });
  window.addEventListener("keydown", (e) => {
    if (e.key === " " && !e.repeat) bench.presses.push(e.timeStamp);
  }, true);
  window.__orvHost.listen("timecode-tick", (p) => {
    if (p && p.running) bench.ticks.push(performance.now());
  });
  const send = window.fetch;
  window.fetch = function (url) {
    const name = String(url).split("/__cmd/")[1];
    const started = performance.now();
    const reply = send.apply(this, arguments);
    if (name && /^(tc_|ltc_(set|patch|clear)_schedule)/.test(name)) {
      const row = { name, started, answered: null };
      bench.commands.push(row);
      reply.finally(() => (row.answered = performance.now()));
    }
    return reply;
  };
`;

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

function summary(label, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  if (sorted.length === 0) return `${label}: no samples`;
  return (
    `${label} (${sorted.length} starts): p50 ${percentile(sorted, 50).toFixed(1)} ms, ` +
    `p95 ${percentile(sorted, 95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`
  );
}

const busy = [];
for (let i = 0; i < BUSY; i++) busy.push(spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));

const app = await App.launch(program("orvtime"));
try {
  await app.eval('localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);');
  await waitFor(
    "the debug handle and the transport",
    () => app.eval("return !!window.__ORVL__?.useStore?.getState()._transport").catch(() => false),
    { timeout: 90_000 },
  );
  await app.eval(INSTRUMENT);
  // A dialog would take the Space (the start-up's own, such as an OSC In port another program
  // holds on this machine): each is answered with Escape before a press.
  const dismissDialogs = async () => {
    for (let i = 0; i < 50 && (await app.eval('return !!document.querySelector("[data-testid=dialog]")')); i++) {
      await app.keys("\uE00C");
      await sleep(200);
    }
  };
  await sleep(3000);
  const state = () =>
    app.eval(`const s = window.__ORVL__.useStore.getState();
      return { mode: s.transportMode, running: s.running, folders: s.folders.length,
               presses: window.__bench.presses.length, ticks: window.__bench.ticks.length };`);
  if ((await state()).folders === 0) throw new Error("the new show has no folder to play");

  const results = { stopped: [], paused: [] };
  const stalls = { stopped: [], paused: [] };
  for (let run = -2 * WARM_UP; run < 2 * RUNS; run++) {
    const kind = run % 2 === 0 ? "stopped" : "paused";
    if (kind === "stopped") {
      await app.evalAsync("await window.__ORVL__.useStore.getState()._transport.stop();");
    }
    await sleep(SPACE_GAP_MS);
    await dismissDialogs();
    const before = await state();
    await app.keys(" ");
    try {
      await waitFor("the clock to run", async () => {
        const now = await state();
        return now.presses > before.presses && now.running && now.ticks > before.ticks;
      }, { timeout: 60_000, interval: 20 });
    } catch (error) {
      error.message += ` (before the press ${JSON.stringify(before)}, now ${JSON.stringify(await state())})`;
      throw error;
    }
    const { latency, startSent } = await app.eval(`
      const b = window.__bench;
      const press = b.presses.at(-1);
      const tick = b.ticks.find((t) => t >= press);
      const start = b.commands.find((c) => c.name === "tc_start" && c.started >= press);
      return { latency: tick - press, startSent: start ? start.started - press : null };`);
    if (run >= 0) {
      results[kind].push(latency);
      if (startSent !== null) stalls[kind].push(startSent);
    }
    await sleep(SPACE_GAP_MS);
    await app.keys(" ");
    await waitFor("the clock to pause", async () => (await state()).mode === "paused", { timeout: 60_000 });
  }

  console.log(`Space to the first running clock tick, real window, ${BUSY} busy loop(s):`);
  console.log("  " + summary("from stopped", results.stopped));
  console.log("  " + summary("  of it until tc_start left the page", stalls.stopped));
  console.log("  " + summary("from paused ", results.paused));
  console.log("  " + summary("  of it until tc_start left the page", stalls.paused));
  const all = [...results.stopped, ...results.paused].sort((a, b) => a - b);
  console.log(`  all: p95 ${percentile(all, 95).toFixed(1)} ms`);
} finally {
  await app.close();
  for (const loop of busy) loop.kill("SIGKILL");
}
