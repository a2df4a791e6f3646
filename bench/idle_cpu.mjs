// CPU of the main window, per process, at rest (a new show, nothing playing) and while playing
// a show of 2,000 clips with the view following: the real window (build/orvtime under an Xvfb
// of its own, software GL, driven by WebKitWebDriver) beside headless Chromium on the same page
// (ui/dist with a mock host ticking the clock at 30 fps). Each engine is started afresh for
// every run; a figure is the median over the runs of the % of one core used in `seconds`.
// The X server's CPU is printed apart: it is the display's cost, not the program's.
//
//   (cd ui && npm run build) && node bench/idle_cpu.mjs [options]
//     --runs N          runs per engine (default 3)
//     --seconds S       length of each measurement (default 10)
//     --clips N         clips of the played show (default 2000)
//     --engine E        window, chromium or both (default both)
//     --build DIR       the build holding orvtime (default build/)
//     --dist DIR        the front end for Chromium (default ui/dist)
//     --compare DIR[,DIST]  a second build (and front end) measured in the same run, its runs
//                       taking turns with the first's, e.g. the build before a change
//     --compare-env K=V an environment variable for the compared window only (repeatable),
//                       e.g. --compare build --compare-env WEBKIT_DISABLE_COMPOSITING_MODE=1
import { resolve } from "node:path";
import { parseArgs } from "node:util";
import { cpuPercent, cpuTicks, fillTimeline, median, openChromium, openWindow, processLabel, startPlaying, stopPlaying } from "./page_show.mjs";
import { buildDir, sleep } from "../tests/window/harness.mjs";
import { DIST } from "../ui/browser-tests/harness.mjs";

const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "3" },
    seconds: { type: "string", default: "10" },
    clips: { type: "string", default: "2000" },
    engine: { type: "string", default: "both" },
    build: { type: "string", default: buildDir },
    dist: { type: "string", default: DIST },
    compare: { type: "string" },
    "compare-env": { type: "string", multiple: true, default: [] },
  },
});
const RUNS = Number(options.runs);
const SECONDS = Number(options.seconds);
const CLIPS = Number(options.clips);
// Start-up work (fonts, the first state pushes, the session's restore) is not rest.
const SETTLE_MS = 4000;
// The start of play pushes the schedule once; that is not what is measured either.
const PLAY_SETTLE_MS = 2000;

const variants = [{ name: "this build", build: resolve(options.build), dist: resolve(options.dist), env: {} }];
if (options.compare) {
  const [build, dist] = options.compare.split(",");
  const env = Object.fromEntries(options["compare-env"].map((pair) => [pair.slice(0, pair.indexOf("=")), pair.slice(pair.indexOf("=") + 1)]));
  const label = [options.compare, ...options["compare-env"]].join(" ");
  variants.push({ name: `compared (${label})`, build: resolve(build), dist: resolve(dist ?? options.dist), env });
}
const engines = options.engine === "both" ? ["window", "chromium"] : [options.engine];

// % of one core per process label over `SECONDS`, with the X server apart.
async function sample(session, xvfbPid) {
  const pids = session.pids();
  const watched = xvfbPid ? [...pids, xvfbPid] : pids;
  const before = cpuTicks(watched);
  await sleep(SECONDS * 1000);
  // Processes started meanwhile (a web process replaced, a utility process) count too.
  const after = cpuTicks([...new Set([...session.pids(), ...watched])]);
  const used = cpuPercent(before, after, SECONDS);
  const byLabel = new Map();
  for (const [pid, percent] of used) {
    const label = pid === xvfbPid ? "X server (apart)" : processLabel(pid);
    byLabel.set(label, (byLabel.get(label) ?? 0) + percent);
  }
  return byLabel;
}

async function oneRun(engine, variant) {
  const session = engine === "window" ? await openWindow(variant.build, variant.env) : await openChromium(variant.dist);
  try {
    await sleep(SETTLE_MS);
    const rest = await sample(session, session.xvfbPid);
    await session.run(fillTimeline, CLIPS);
    await sleep(1000);
    await session.run(startPlaying, 0);
    await sleep(PLAY_SETTLE_MS);
    const playing = await sample(session, session.xvfbPid);
    await session.run(stopPlaying);
    return { rest, playing };
  } finally {
    await session.close();
  }
}

const fmt = (value) => value.toFixed(1).padStart(6);

function report(engine, variant, runs) {
  const title = engine === "window" ? "real window (WebKitGTK under Xvfb)" : "Chromium (headless, software)";
  console.log(`\n${title}, ${variant.name}: % of one core over ${SECONDS} s, median of ${runs.length} runs [each run]`);
  console.log(`  ${"process".padEnd(32)} ${"at rest".padStart(28)}   ${`playing ${CLIPS} clips`.padStart(28)}`);
  const labels = new Set(runs.flatMap((run) => [...run.rest.keys(), ...run.playing.keys()]));
  const ordered = [...labels].filter((label) => label !== "X server (apart)").sort();
  const total = (map) => [...map].filter(([label]) => label !== "X server (apart)").reduce((sum, [, v]) => sum + v, 0);
  const line = (label, pick) => {
    const cell = (phase) => {
      const values = runs.map((run) => pick(run[phase]));
      return `${fmt(median(values))} [${values.map((v) => v.toFixed(1)).join(" ")}]`.padStart(28);
    };
    console.log(`  ${label.padEnd(32)} ${cell("rest")}   ${cell("playing")}`);
  };
  for (const label of ordered) line(label, (map) => map.get(label) ?? 0);
  line("all of the program's", total);
  if (labels.has("X server (apart)")) line("X server (apart)", (map) => map.get("X server (apart)") ?? 0);
}

console.log(`load before: ${(await import("node:os")).loadavg().map((v) => v.toFixed(1)).join(" ")} (1, 5, 15 min)`);
for (const engine of engines) {
  const results = variants.map(() => []);
  for (let run = 0; run < RUNS; run++) {
    for (const [i, variant] of variants.entries()) results[i].push(await oneRun(engine, variant));
  }
  variants.forEach((variant, i) => report(engine, variant, results[i]));
}
console.log(`\nload after: ${(await import("node:os")).loadavg().map((v) => v.toFixed(1)).join(" ")}`);
