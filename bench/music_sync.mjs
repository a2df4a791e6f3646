// How well the window's songs keep to the clock: the back end's player against the page's own
// element engine (the previous engine, which benchmarks switch on with the storage key
// "orvl.musicElements"), in one run on the same machine. A song of one-second tone steps is
// played from a PulseAudio null sink of its own, recorded with parec; the heard song position is
// read back from the tone steps and compared with the clock's position, which the player's
// status gives at monotonic instants (see tests/window/song_steps.mjs).
//
// Per engine it prints:
//   start latency  from the clock's start to the first sound, over --starts plays from a stop
//                  (p50 and max, ms);
//   heard offset   heard position less the clock's, at 0.25 s readings from 0.5 s after each
//                  start and after each of --seeks jumps while playing (p50 and p99, ms);
//   drift          over a song of --minutes (default 10) played through: the mean offset of its
//                  last 30 s less that of its first 30 s after the start (ms).
//
//   xvfb-run -a dbus-run-session -- node bench/music_sync.mjs \
//     [--minutes 10] [--starts 5] [--seeks 5] [--engines player,elements]
// It needs pulseaudio, pactl, pacat and parec. Without PULSE_SERVER it starts a PulseAudio server
// of its own (in a temporary folder, gone at the end), so that nothing is heard on the user's
// speakers and no other program's sound is recorded; ORV_BUILD_DIR names the build (build/).
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs, promisify } from "node:util";

import { App, ended, makeHome, program, sleep, waitFor } from "../tests/window/harness.mjs";
import {
  boundaries,
  heardAt,
  loadSink,
  monotonicNs,
  record,
  startClockReadings,
  takeClockReadings,
  toneStepsWav,
  unloadSink,
} from "../tests/window/song_steps.mjs";

const { values: options } = parseArgs({
  options: {
    minutes: { type: "string", default: "10" },
    starts: { type: "string", default: "5" },
    seeks: { type: "string", default: "5" },
    engines: { type: "string", default: "player,elements" },
  },
});
const MINUTES = Number(options.minutes);
const STARTS = Number(options.starts);
const SEEKS = Number(options.seeks);
const ENGINES = options.engines.split(",");

// A PulseAudio server of this run's own, unless one was named.
async function ownPulse() {
  const dir = mkdtempSync(join(tmpdir(), "orv-bench-pulse-"));
  writeFileSync(join(dir, "server.pa"), `load-module module-native-protocol-unix auth-anonymous=1 socket=${dir}/native\n`);
  const server = spawn(
    "pulseaudio",
    ["--daemonize=no", "--exit-idle-time=-1", "-n", "-F", join(dir, "server.pa"), "--disallow-exit"],
    { env: { ...process.env, XDG_RUNTIME_DIR: dir, HOME: dir }, stdio: "ignore" },
  );
  process.env.PULSE_SERVER = `unix:${dir}/native`;
  await waitFor(
    "the benchmark's PulseAudio server",
    () => promisify(execFile)("pactl", ["info"]).then(() => true, () => false),
    { timeout: 10_000 },
  );
  return async () => {
    server.kill("SIGTERM");
    await ended(server);
    rmSync(dir, { recursive: true, force: true });
  };
}
const stopPulse = process.env.PULSE_SERVER ? null : await ownPulse();

const sink = `orv_bench_songs_${process.pid}`;
const module = await loadSink(sink, `Bench_Songs_${process.pid}`);
process.env.PULSE_SINK = sink;

const quantile = (values, q) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : "-");

async function launch(engine) {
  const app = await App.launch(program("orvtime"), { home: makeHome() });
  await app.eval(
    `localStorage.setItem("orvl.debug", "1");
     localStorage.setItem("orvl.musicElements", arguments[0] ? "1" : "0");
     setTimeout(() => location.reload(), 0);`,
    engine === "elements",
  );
  await waitFor(
    "the debug handle",
    () => app.eval("return !!window.__ORVL__?.useStore?.getState()._transport").catch(() => false),
    { timeout: 30_000 },
  );
  return app;
}

async function page(app, body, ...args) {
  const { value, error } = await app.evalAsync(body, ...args);
  if (error) throw new Error(error);
  return value;
}

// Imports a song of `seconds` and places it over the whole folder from frame 0.
async function placeSong(app, seconds) {
  return page(
    app,
    `const [b64, seconds] = args;
     const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
     const { useStore, audioStore } = window.__ORVL__;
     const song = await audioStore.importAudioFile(new File([bytes], "steps.wav", { type: "audio/wav" }));
     const state = useStore.getState();
     for (const id of Object.keys(state.clips)) { state.selectClip(id); state.deleteSelectedClips(); }
     const musicId = state.addMusic({ name: "steps", duration: song.duration, peaks: song.peaks,
       url: song.url, dataUrl: song.ref, mime: song.mime, size: song.size });
     let folder = state.folders.find((f) => f.id === state.activeFolderId);
     if (!folder.tracks.some((t) => t.kind === "audio")) useStore.getState().addTrack("audio");
     const now = useStore.getState();
     folder = now.folders.find((f) => f.id === now.activeFolderId);
     const lane = folder.tracks.find((t) => t.kind === "audio");
     const fps = Math.round(now.fps) || 30;
     const clipId = now.placeMusicClip({ musicId }, lane.id, 0);
     useStore.getState().updateClip(clipId, { durationFrames: Math.floor(seconds * fps) });
     return fps;`,
    toneStepsWav(seconds).toString("base64"),
    seconds,
  );
}

const transport = (app, operation, ...args) =>
  page(
    app,
    `const [operation, ...rest] = args;
     const state = window.__ORVL__.useStore.getState();
     if (operation === "playFolder") await state._transport.playFolder(state.activeFolderId);
     else await state._transport[operation](...rest);
     return true;`,
    operation,
    ...args,
  );

// Runs `plan` (timed steps) while recording and reading the clock every 0.25 s; returns the
// recording's windows, the readings and the instants each step ended.
async function recorded(app, plan, seconds) {
  const recording = record(sink);
  await recording.flowing();
  await sleep(300);
  await startClockReadings(app);
  const began = Date.now();
  const marks = [];
  for (const step of plan) {
    const wait = began + step.at * 1000 - Date.now();
    if (wait > 0) await sleep(wait);
    const at = Number(monotonicNs());
    await step.run();
    marks.push({ at, until: Number(monotonicNs()), what: step.what });
  }
  const rest = began + seconds * 1000 - Date.now();
  if (rest > 0) await sleep(rest);
  const readings = await takeClockReadings(app);
  return { windows: await recording.stop(), readings, marks };
}

// Offsets (heard less clock, seconds) at the readings from 0.5 s after each mark's end.
function offsetsOf({ windows, readings, marks }) {
  const out = [];
  for (let i = 0; i < marks.length; i++) {
    const from = marks[i].until + 0.5e9;
    const to = i + 1 < marks.length ? marks[i + 1].at : Infinity;
    const steps = boundaries(windows, from, to);
    for (const r of readings) {
      if (!r.running || r.at < from || r.at >= to) continue;
      const clock = r.pos / r.fps;
      const heard = heardAt(steps, r.at, clock);
      if (heard !== null) out.push({ at: r.at, offset: heard - clock });
    }
  }
  return out;
}

// Clock start to first sound, for a start from a stop at frame 0 (the song begins there).
function startLatency({ windows, readings, marks }) {
  const start = marks.find((m) => m.what === "play");
  const moving = readings.find((r) => r.running && r.at > start.at);
  if (!moving) return NaN;
  const zero = moving.at - (moving.pos / moving.fps) * 1e9;
  const first = windows.find((w) => w.loud && w.at >= start.at);
  return first ? (first.at - zero) / 1e6 : NaN;
}

async function measure(engine) {
  const app = await launch(engine);
  try {
    // Starts and seeks over a short song.
    const fps = await placeSong(app, 40);
    await sleep(3000);
    const latencies = [];
    const offsets = [];
    for (let i = 0; i < STARTS; i++) {
      const run = await recorded(app, [{ at: 0, what: "play", run: () => transport(app, "playFolder") }], 4);
      await transport(app, "stop");
      latencies.push(startLatency(run));
      offsets.push(...offsetsOf(run).map((o) => o.offset));
      await sleep(500);
    }
    const seekPlan = [{ at: 0, what: "play", run: () => transport(app, "playFolder") }];
    for (let i = 0; i < SEEKS; i++) {
      const to = Math.round((5 + ((i * 7) % 30)) * fps);
      seekPlan.push({ at: 3 + 3 * i, what: "seek", run: () => transport(app, "seek", to) });
    }
    const seekRun = await recorded(app, seekPlan, 3 + 3 * SEEKS + 2);
    await transport(app, "stop");
    offsets.push(...offsetsOf(seekRun).map((o) => o.offset));

    // Drift over a long song played through.
    const seconds = Math.round(MINUTES * 60);
    await placeSong(app, seconds + 5);
    await sleep(5000);
    const long = await recorded(app, [{ at: 0, what: "play", run: () => transport(app, "playFolder") }], seconds);
    await transport(app, "stop");
    const through = offsetsOf(long);
    const t0 = through.length ? through[0].at : 0;
    const mean = (list) => list.reduce((a, b) => a + b.offset, 0) / list.length;
    const early = through.filter((o) => o.at - t0 < 30e9);
    const late = through.filter((o) => o.at > through.at(-1).at - 30e9);
    const drift = early.length && late.length ? (mean(late) - mean(early)) * 1000 : NaN;
    const ms1 = offsets.map((o) => o * 1000);
    return {
      engine,
      startP50: quantile(latencies, 0.5),
      startMax: Math.max(...latencies.filter(Number.isFinite)),
      startsHeard: latencies.filter(Number.isFinite).length,
      offsetP50: quantile(ms1, 0.5),
      offsetP99: quantile(ms1.map(Math.abs), 0.99),
      readings: ms1.length,
      drift,
      longReadings: through.length,
    };
  } finally {
    await app.close();
  }
}

try {
  console.log(`songs against the clock: ${STARTS} starts, ${SEEKS} seeks, a ${MINUTES}-minute song; ${cpus().length} cores`);
  for (const engine of ENGINES) {
    const r = await measure(engine);
    console.log(
      `${r.engine.padEnd(9)} start latency p50 ${ms(r.startP50)}, max ${ms(r.startMax)} (${r.startsHeard}/${STARTS} heard); ` +
        `heard offset p50 ${ms(r.offsetP50)}, |p99| ${ms(r.offsetP99)} (${r.readings} readings); ` +
        `drift over ${MINUTES} min ${ms(r.drift)} (${r.longReadings} readings)`,
    );
  }
} finally {
  await unloadSink(module);
  await stopPulse?.();
}
