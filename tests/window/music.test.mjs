// Songs in the real window: a WAV uploaded to orvtime's audio store and placed on an audio lane
// plays through WebKit's media stack into a PulseAudio null sink while the show's clock runs
// over its clip. The sink's monitor, recorded with parec, tells whether sound came out and when.
// The test runs orvtime on an X display of its own, so that its window (titled like those of
// orvtime.test.mjs, which runs at the same time) is never mistaken for theirs. It needs the
// PulseAudio server of scripts/test.sh (PULSE_SERVER) and skips itself without one.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { closeSync, openSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { App, ended, makeHome, program, sleep, startXvfb, waitFor } from "./harness.mjs";

const run = promisify(execFile);

const RATE = 48000;
const SONG_SECONDS = 7;
// The clip starts one second into the folder and ends 2 s before the song does, so the clock runs
// over silence, then the song, then silence again that only the engine's stop can give.
const CLIP_START_SECONDS = 1;
const CLIP_SECONDS = 5;
const RECORD_AFTER_SECONDS = 1.5;
// How far (seconds) the element may be from the clock once its start has settled, a second into
// the clip: the engine's tolerance right after a start or jump, plus what a sample read between two
// clock ticks can be off by.
const IN_STEP = 0.1;
// 20 ms windows of the recording; a window is loud above this rms (the tone's is about 0.35).
const WINDOW_SAMPLES = RATE / 50;
const LOUD = 0.05;
const QUIET = 0.002;

function missing() {
  if (!process.env.PULSE_SERVER) return "PULSE_SERVER is not set (scripts/test.sh starts a PulseAudio server)";
  for (const tool of ["pactl", "pacat", "parec", "sox", "Xvfb"]) {
    try {
      execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
    } catch {
      return `${tool} is not installed`;
    }
  }
  try {
    execFileSync("pactl", ["info"], { stdio: "ignore", timeout: 5000 });
  } catch {
    return `no PulseAudio server answers at ${process.env.PULSE_SERVER}`;
  }
  return null;
}
const why = missing();

// A null sink of this test's own, so that the LTC tests playing into the server's other sink
// never mix into this recording.
async function loadSink(name) {
  const { stdout } = await run("pactl", [
    "load-module", "module-null-sink", `sink_name=${name}`, `rate=${RATE}`, "channels=2",
  ]);
  return stdout.trim();
}

// Records the sink's monitor as 16-bit stereo; `stop()` gives the rms of each window, as
// the first of the two channels carries it. A stream of silence keeps the sink running, so that
// the monitor delivers in real time from the start (an idle null sink holds its monitor back)
// and a window's place in the recording is its time since the recording began.
function record(sink) {
  const format = ["--raw", "--format=s16le", `--rate=${RATE}`, "--channels=2", "--latency-msec=20"];
  const zeros = openSync("/dev/zero", "r");
  const keeper = spawn("pacat", ["--playback", "-d", sink, ...format], { stdio: [zeros, "ignore", "ignore"] });
  closeSync(zeros);
  const parec = spawn(
    "parec",
    ["-d", `${sink}.monitor`, ...format],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  const chunks = [];
  const began = Date.now();
  let firstAt = null;
  let flowing = null;
  const flows = new Promise((resolve) => (flowing = resolve));
  parec.stdout.on("data", (chunk) => {
    firstAt ??= Date.now();
    chunks.push(chunk);
    flowing();
  });
  return {
    // The monitor's first samples can come a while after parec starts; the recording's time
    // counts from them.
    flowing: () => Promise.race([flows, sleep(5000)]),
    async stop() {
      parec.kill("SIGTERM");
      keeper.kill("SIGTERM");
      await Promise.all([ended(parec), ended(keeper)]);
      const bytes = Buffer.concat(chunks);
      const frames = Math.floor(bytes.length / 4);
      const windows = [];
      for (let w = 0; (w + 1) * WINDOW_SAMPLES <= frames; w++) {
        let sum = 0;
        for (let i = w * WINDOW_SAMPLES; i < (w + 1) * WINDOW_SAMPLES; i++) {
          const v = bytes.readInt16LE(i * 4) / 32768;
          sum += v * v;
        }
        windows.push(Math.sqrt(sum / WINDOW_SAMPLES));
      }
      windows.info = `recorded ${(frames / RATE).toFixed(2)} s in ${((Date.now() - began) / 1000).toFixed(2)} s, first data after ${firstAt === null ? "-" : ((firstAt - began) / 1000).toFixed(2)} s`;
      return windows;
    },
  };
}

// The page with its debug handle (store, audio store, the music engine's snapshot).
async function openWithDebugHandle(app) {
  await app.eval('localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);');
  await waitFor(
    "the debug handle and the music engine",
    () => app.eval("return !!(window.__ORVL__?.music && window.__ORVL__.useStore?.getState()._transport)")
      .catch(() => false),
    { timeout: 20_000 },
  );
}

describe("songs in the window", { skip: why ?? false }, () => {
  const suiteDisplay = process.env.DISPLAY;
  const suiteSink = process.env.PULSE_SINK;
  const sink = `orv_music_${process.pid}`;
  let module = null;
  let screen = null;
  let app = null;
  let wav = "";

  before(async () => {
    module = await loadSink(sink);
    screen = await startXvfb("1600x1000x24");
    process.env.DISPLAY = screen.display;
    // libpulse sends new streams of the program (WebKit's included) to this sink.
    process.env.PULSE_SINK = sink;
    const home = makeHome();
    wav = join(home, "tone.wav");
    await run("sox", [
      "-n", "-r", String(RATE), "-c", "2", "-b", "16", wav, "synth", String(SONG_SECONDS), "sine", "440", "vol", "0.5",
    ]);
    app = await App.launch(program("orvtime"), { home });
    await openWithDebugHandle(app);
  });

  after(async () => {
    await app?.close();
    await screen?.stop();
    if (module) await run("pactl", ["unload-module", module]).catch(() => undefined);
    process.env.DISPLAY = suiteDisplay;
    if (suiteSink === undefined) delete process.env.PULSE_SINK;
    else process.env.PULSE_SINK = suiteSink;
  });

  // Places the song as a clip, waits `leadInMs` with the clock stopped (the element sits loaded),
  // plays the folder from its start and checks what the sink heard and where the element was.
  async function playClip(leadInMs) {
    // Imported as the library does: uploaded to the back end's audio store and analysed there.
    const placed = await app.evalAsync(`
      const [b64, clipStart, clipSeconds] = args;
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const { useStore, audioStore, bridge } = window.__ORVL__;
      const song = await audioStore.importAudioFile(new File([bytes], "tone.wav", { type: "audio/wav" }));
      const state = useStore.getState();
      const musicId = state.addMusic({
        name: "tone", duration: song.duration, peaks: song.peaks, url: song.url, dataUrl: song.ref,
        mime: song.mime, size: song.size,
      });
      let folder = state.folders.find((f) => f.id === state.activeFolderId);
      if (!folder.tracks.some((t) => t.kind === "audio")) useStore.getState().addTrack("audio");
      const now = useStore.getState();
      folder = now.folders.find((f) => f.id === now.activeFolderId);
      const lane = folder.tracks.find((t) => t.kind === "audio");
      const fps = Math.round(now.fps) || 30;
      const clipId = now.placeMusicClip({ musicId }, lane.id, clipStart * fps);
      useStore.getState().updateClip(clipId, { durationFrames: clipSeconds * fps });
      // Clock ticks with the moment the page heard them, to compare the element with.
      window.__tick = null;
      await bridge.onTick((tick) => (window.__tick = { frame: tick.total_frames, at: performance.now() }));
      const frames = useStore.getState().clips[clipId]?.durationFrames;
      return { fps, clipId, frames, ref: song.ref, duration: song.duration, peaks: song.peaks.length };
    `, readFileSync(wav).toString("base64"), CLIP_START_SECONDS, CLIP_SECONDS);
    assert.equal(placed.error, undefined, placed.error);
    const { fps, clipId, frames, ref, duration, peaks } = placed.value;
    assert.equal(frames, CLIP_SECONDS * fps);
    assert.match(ref, /^@@AUDIO:.+@@$/);
    assert.ok(Math.abs(duration - SONG_SECONDS) < 0.01, `duration ${duration}`);
    assert.equal(peaks, 1600);
    await waitFor("the clip's element to know its duration", async () => {
      const music = await app.eval("return window.__ORVL__.music();");
      return music.some((m) => m.id === clipId && m.dur !== null);
    });

    const recording = record(sink);
    await recording.flowing();
    // The monitor has been read for a while before the clock starts: the lead-in is silent.
    await sleep(leadInMs);
    const played = await app.evalAsync(`
      const { useStore } = window.__ORVL__;
      const state = useStore.getState();
      await state._transport.playFolder(state.activeFolderId);
      return true;
    `);
    assert.equal(played.error, undefined, played.error);

    // The element's position against the clock's, as the page last heard it, while the clip plays.
    const sampleLag = () =>
      app.eval(`
        const [clipId, fps, clipStart] = arguments;
        const tick = window.__tick;
        const m = window.__ORVL__.music().find((e) => e.id === clipId);
        if (!tick || !m || m.paused) return null;
        const clock = tick.frame / fps + (performance.now() - tick.at) / 1000;
        return { lag: clock - clipStart - m.t, clock };
      `, clipId, fps, CLIP_START_SECONDS);
    const lags = [];
    const end = Date.now() + (CLIP_START_SECONDS + CLIP_SECONDS + RECORD_AFTER_SECONDS) * 1000;
    while (Date.now() < end) {
      const sample = await sampleLag();
      if (sample && sample.clock > CLIP_START_SECONDS + 0.5 && sample.clock < CLIP_START_SECONDS + CLIP_SECONDS - 0.2) {
        lags.push(sample);
      }
      await sleep(150);
    }
    const windows = await recording.stop();
    const music = await app.eval("return window.__ORVL__.music();");
    const stopped = await app.evalAsync("await window.__ORVL__.useStore.getState()._transport.stop(); return true;");
    assert.equal(stopped.error, undefined, stopped.error);

    // The element plays from its clip's start; a start that WebKit's media pipeline makes late is
    // corrected at once, so a second into the clip it runs with the clock.
    assert.ok(lags.length >= 12, `the element played with the clock only ${lags.length} times sampled`);
    const shown = lags.map((s) => s.lag.toFixed(3)).join(" ");
    const settled = lags.filter((s) => s.clock > CLIP_START_SECONDS + 1).map((s) => s.lag);
    assert.ok(settled.length >= 8, `the element played with the clock only ${settled.length} times sampled after its start`);
    assert.ok(settled.every((lag) => Math.abs(lag) <= IN_STEP), `the element is not in step with the clock: ${shown}`);

    const loud = windows.map((rms) => rms > LOUD);
    const first = loud.indexOf(true);
    const last = loud.lastIndexOf(true);
    const seconds = (n) => (n * WINDOW_SAMPLES) / RATE;
    assert.ok(first >= 0, `no sound in the sink's monitor (loudest window ${Math.max(...windows).toFixed(4)})`);
    // The lead-in before the clock starts, then the clock's second before the clip (half of it as
    // slack for when parec's first samples were taken).
    assert.ok(
      seconds(first) >= leadInMs / 1000 + CLIP_START_SECONDS / 2,
      `sound began ${seconds(first).toFixed(2)} s into the recording, before the clip (${windows.info})`,
    );
    const inside = windows.slice(first, last + 1);
    const gaps = inside.filter((rms) => rms <= LOUD).length;
    // From the clip's start to its end (which the silence after shows): neither begun late nor
    // early, give or take the edges. The first sound of a freshly loaded song comes out up to most
    // of a second after its element starts running with the clock (WebKit's media pipeline opening
    // its PulseAudio stream; more on a busy machine), so its first moments can be lost; a song kept
    // silent for its lead-in, as WebKit's PulseAudio output once did, or started seconds late still
    // fails here.
    const START_SLACK = 1;
    const sounded = seconds(inside.length);
    const heard = `from ${seconds(first).toFixed(2)} s to ${seconds(last + 1).toFixed(2)} s of the recording, the clock started ${leadInMs / 1000} s in (${windows.info}); element lags ${shown}`;
    assert.ok(sounded >= CLIP_SECONDS - START_SLACK, `the song sounded for only ${sounded.toFixed(2)} s: ${heard}`);
    assert.ok(sounded <= CLIP_SECONDS + 0.25, `the song sounded for ${sounded.toFixed(2)} s, longer than its clip`);
    assert.ok(gaps <= inside.length * 0.05, `${gaps} of ${inside.length} windows silent while the song played`);
    // From 0.2 s after the last loud window (the sink's own delay) the clock runs on in silence.
    const tail = windows.slice(last + 1 + 10);
    assert.ok(seconds(tail.length) >= 0.8, `only ${seconds(tail.length).toFixed(2)} s recorded after the sound: did the song play on past its clip?`);
    assert.ok(tail.every((rms) => rms < QUIET), `sound after the clip ended (loudest ${Math.max(...tail).toFixed(4)})`);
    assert.equal(music.find((m) => m.id === clipId)?.paused, true, "the element still plays past its clip");

    // The next case places its own clip; this one's element goes with it.
    const removed = await app.evalAsync(`
      const { useStore } = window.__ORVL__;
      useStore.getState().selectClip(args[0]);
      useStore.getState().deleteSelectedClips();
      return !useStore.getState().clips[args[0]];
    `, clipId);
    assert.equal(removed.value, true, removed.error);
  }

  test("a WAV clip is heard while the clock runs over it, silence after, in step with the clock", async () => {
    await playClip(500);
  });

  // WebKit's PulseAudio output counted the seconds an element sat loaded before it first played
  // as silence to be played first: such a song stayed silent, its position standing still.
  test("a song placed seconds before the clock starts is heard from its clip's start, in step", async () => {
    await playClip(4000);
  });
});
