// Songs of one-second tone steps and what a PulseAudio sink heard of them, for the window's
// song test and the song benchmark. Second k of a song sounds at 300 + 100 (k mod 20) Hz; each
// 10 ms of a recording is told apart by its tone, and where a second begins pins the heard
// position. Recordings are stamped with the monotonic clock (process.hrtime), the clock the
// program's music status reports its instants in.
import { execFile, spawn } from "node:child_process";
import { closeSync, openSync } from "node:fs";
import { promisify } from "node:util";

import { ended, waitFor } from "./harness.mjs";

const run = promisify(execFile);

export const RATE = 48000;
export const STEPS = 20;
export const WINDOW = RATE / 100;
const LOUD = 0.05;

export const toneOf = (second) => 300 + 100 * (second % STEPS);
export const monotonicNs = () => process.hrtime.bigint();

// The song: 16-bit stereo WAV bytes, each second a tone of its own at half scale.
export function toneStepsWav(seconds) {
  const frames = seconds * RATE;
  const out = Buffer.alloc(44 + frames * 4);
  out.write("RIFF", 0);
  out.writeUInt32LE(36 + frames * 4, 4);
  out.write("WAVEfmt ", 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(2, 22);
  out.writeUInt32LE(RATE, 24);
  out.writeUInt32LE(RATE * 4, 28);
  out.writeUInt16LE(4, 32);
  out.writeUInt16LE(16, 34);
  out.write("data", 36);
  out.writeUInt32LE(frames * 4, 40);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(0.5 * 32767 * Math.sin((2 * Math.PI * toneOf(Math.floor(i / RATE)) * i) / RATE));
    out.writeInt16LE(v, 44 + 4 * i);
    out.writeInt16LE(v, 46 + 4 * i);
  }
  return out;
}

// A null sink named in device lists by `description`; returns the module to unload.
export async function loadSink(name, description) {
  const { stdout } = await run("pactl", [
    "load-module", "module-null-sink", `sink_name=${name}`, `rate=${RATE}`, "channels=2",
    `sink_properties=device.description=${description}`,
  ]);
  return stdout.trim();
}

export const unloadSink = (module) => run("pactl", ["unload-module", module]).catch(() => undefined);

// The page reads the back end's clock every 0.25 s by itself, so that a slow WebDriver round
// trip on a busy machine cannot thin the readings: `startClockReadings` starts it, and
// `takeClockReadings` stops it and returns them ({ at, pos, running, fps }, `at` monotonic ns).
export const startClockReadings = (app) =>
  app.eval(`
    window.__clockReadings = [];
    window.__clockSampler = setInterval(() => {
      window.__orvHost.invoke("music_status").then((s) => window.__clockReadings.push(
        { at: s.now_ns, pos: s.clock.pos, running: s.clock.running, fps: s.clock.fps }));
    }, 250);`);
export const takeClockReadings = (app) =>
  app.eval("clearInterval(window.__clockSampler); return window.__clockReadings;");

// Records a sink's monitor. A stream of silence keeps the sink running, so that its monitor
// delivers in real time from the start. Every piece is stamped on arrival: its arrival less the
// samples before it is an instant at or after the recording's first sample would have sounded
// had the sink kept exact time (a later arrival only adds the recorder's own delay).
//
// A null sink does not keep exact time: it counts the time of each rendered piece in whole
// microseconds, so with pieces of odd lengths (a player writing buffers of any size) it renders
// a few hundred samples a million more than the monotonic clock counts, tens of ms over a few
// minutes. The recording is therefore placed in time by the pieces that arrived near each sample
// (the earliest-arriving within BASE_SPAN_SECONDS either side), not by one instant for the whole.
const BASE_SPAN_SECONDS = 3;

export function record(sink) {
  const format = ["--raw", "--format=s16le", `--rate=${RATE}`, "--channels=2", "--latency-msec=10"];
  const zeros = openSync("/dev/zero", "r");
  const keeper = spawn("pacat", ["--playback", "-d", sink, ...format], { stdio: [zeros, "ignore", "ignore"] });
  closeSync(zeros);
  const parec = spawn("parec", ["-d", `${sink}.monitor`, ...format], { stdio: ["ignore", "pipe", "ignore"] });
  const chunks = [];
  // Per second of recorded samples: the earliest instant its pieces say the first sample began.
  const begunBySecond = [];
  let bytes = 0;
  parec.stdout.on("data", (chunk) => {
    const at = monotonicNs();
    chunks.push(chunk);
    bytes += chunk.length;
    const frames = Math.floor(bytes / 4);
    const begun = Number(at - (BigInt(frames) * 1_000_000_000n) / BigInt(RATE));
    const second = Math.floor(frames / RATE);
    if (!(begunBySecond[second] <= begun)) begunBySecond[second] = begun;
  });
  return {
    flowing: () => waitFor(`the monitor of ${sink}`, () => bytes > RATE * 4 * 0.2, { timeout: 10_000 }),
    async stop() {
      parec.kill("SIGTERM");
      keeper.kill("SIGTERM");
      await Promise.all([ended(parec), ended(keeper)]);
      return hearing(Buffer.concat(chunks), recordingBase(begunBySecond));
    },
    // Ends the recorders without judging (a step failed): a recorder left running would keep
    // the test's process, and the whole run, waiting for ever.
    discard() {
      parec.kill("SIGKILL");
      keeper.kill("SIGKILL");
    },
  };
}

// The instant (monotonic ns) the recording's first sample began, as seen from each second of
// it: the earliest of the seconds within BASE_SPAN_SECONDS, so that a second whose pieces all
// came late (a busy recorder) takes its neighbours' word.
function recordingBase(begunBySecond) {
  const known = begunBySecond.map((v, i) => [i, v]).filter(([, v]) => Number.isFinite(v));
  const base = [];
  for (let second = 0; second < begunBySecond.length; second++) {
    let best = Infinity;
    for (const [i, v] of known) if (Math.abs(i - second) <= BASE_SPAN_SECONDS && v < best) best = v;
    base.push(Number.isFinite(best) ? best : Math.min(...known.map(([, v]) => v)));
  }
  return base;
}

// Goertzel power of `freq` over a window of samples.
function power(samples, freq) {
  const k = 2 * Math.cos((2 * Math.PI * freq) / RATE);
  let s1 = 0;
  let s2 = 0;
  for (const x of samples) {
    const s = x + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// What a recording heard, 10 ms by 10 ms: {at (monotonic ns), loud, step} with the tone's step
// (the song's second modulo STEPS) of loud windows where one tone stands out, else null.
// `base` gives, per second of the recording, the instant its first sample began.
export function hearing(bytes, base) {
  const frames = Math.floor(bytes.length / 4);
  const windows = [];
  const samples = new Float64Array(WINDOW);
  for (let w = 0; (w + 1) * WINDOW <= frames; w++) {
    let sum = 0;
    for (let i = 0; i < WINDOW; i++) {
      const v = bytes.readInt16LE((w * WINDOW + i) * 4) / 32768;
      samples[i] = v;
      sum += v * v;
    }
    const loud = Math.sqrt(sum / WINDOW) > LOUD;
    let step = null;
    if (loud) {
      let best = 0;
      let total = 0;
      for (let k = 0; k < STEPS; k++) {
        const p = power(samples, toneOf(k));
        total += p;
        if (p > best) {
          best = p;
          step = k;
        }
      }
      if (best < 0.6 * total) step = null;
    }
    const first = w * WINDOW;
    const begun = base[Math.min(Math.floor(first / RATE), base.length - 1)];
    windows.push({ at: begun + (first * 1e9) / RATE, loud, step });
  }
  return windows;
}

// Where a new step began to be heard (monotonic ns) within [from, to): between the last window
// of step k and the first of step k + 1 when at most one window (holding both tones) lies
// between them.
export function boundaries(windows, from, to) {
  const found = [];
  const half = (WINDOW * 1e9) / RATE / 2;
  for (let w = 1; w < windows.length; w++) {
    const { at, step } = windows[w];
    if (at < from || at >= to || step === null) continue;
    let before = w - 1;
    if (windows[before].step === null && before > 0) before -= 1;
    if (windows[before].step !== (step + STEPS - 1) % STEPS) continue;
    // The end of the last window of the old step and the start of the first of the new.
    const lastOld = windows[before].at + 2 * half;
    found.push({ step, at: (lastOld + at) / 2 });
  }
  return found;
}

// The song position (seconds) heard at `at` by the boundary nearest to it, taking the second
// that is closest to `expected` among those of its step; null without a boundary within 1.2 s.
export function heardAt(steps, at, expected) {
  let near = null;
  for (const b of steps) if (!near || Math.abs(b.at - at) < Math.abs(near.at - at)) near = b;
  if (!near || Math.abs(near.at - at) > 1.2e9) return null;
  const since = (at - near.at) / 1e9;
  const second = near.step + STEPS * Math.round((expected - since - near.step) / STEPS);
  return second + since;
}
