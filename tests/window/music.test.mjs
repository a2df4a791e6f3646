// Songs in the real window, as an operator hears them. A 20-second song of one-second tone steps
// (second k sounds at 300 + 100 k Hz) is imported as the library does and placed on an audio
// lane; orvtime's player sends it to one of two PulseAudio null sinks of this test. Both sinks'
// monitors are recorded with parec, and the tone of each 10 ms of the recording says which
// second of the song was heard; where a second begins pins the heard position to the sample.
// The player's status gives the clock's position at a monotonic instant (the same clock parec's
// pieces are stamped with), read every 0.25 s: from 0.5 s after every start or jump the heard
// position must be within two frames of the clock's, and nothing may be heard outside the clip,
// while the clock stands, or on the other sink.
//
// The cases run one after the other on one program, as an operator's session would: the first
// play after the import; play, Pause, Home, play; a seek while playing; the output switched to
// the second sink in the LTC settings while playing; and save, quit, restart, reopen, play. One
// busy loop per core runs beside them all (a show's machine runs other programs).
//
// It needs the PulseAudio server of scripts/test.sh (PULSE_SERVER) and skips itself without one.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { App, ended, makeHome, program, sleep, startXvfb, waitFor } from "./harness.mjs";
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
} from "./song_steps.mjs";

const SONG_SECONDS = 20;
const CLIP_START_SECONDS = 1;
const CLIP_SECONDS = 16;
// After a jump the player drops what its stream had queued; what is still in the sink and the
// recording itself may sound this long (ms) after. A stop or a pause is silent within one frame
// of the clock standing: the player drops the queue on the stop itself.
const SETTLE_MS = 150;
const settleMsAfter = (mark) => (mark.reading.running ? SETTLE_MS : 1000 / mark.reading.fps);
// The first this much (ms) of a start or a jump is not judged: the song may still be on its way.
const JUDGED_AFTER_MS = 500;
// How far (s) the clock's frame thread may wake late before a reading held at the end of its
// frame counts as a clock that left its line.
const LATE_WAKE_SECONDS = 0.25;

function missing() {
  if (!process.env.PULSE_SERVER) return "PULSE_SERVER is not set (scripts/test.sh starts a PulseAudio server)";
  for (const tool of ["pactl", "pacat", "parec", "Xvfb"]) {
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

describe("songs in the window", { skip: why ?? false }, () => {
  const suiteDisplay = process.env.DISPLAY;
  const suiteSink = process.env.PULSE_SINK;
  const sinkA = `orv_songs_a_${process.pid}`;
  const sinkB = `orv_songs_b_${process.pid}`;
  const nameA = `Songs_A_${process.pid}`;
  const nameB = `Songs_B_${process.pid}`;
  const modules = [];
  const busy = [];
  let screen = null;
  let app = null;
  let home = "";
  let clipId = "";
  let fps = 30;

  before(async () => {
    modules.push(await loadSink(sinkA, nameA), await loadSink(sinkB, nameB));
    screen = await startXvfb("1600x1000x24");
    process.env.DISPLAY = screen.display;
    // The program's own default output: where its songs go until another is chosen.
    process.env.PULSE_SINK = sinkA;
    home = makeHome();
    // One per core this test may run on (all of the machine's, unless it was pinned to some).
    for (let i = 0; i < availableParallelism(); i++) {
      busy.push(spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
    }
    app = await launch();
  });

  after(async () => {
    for (const loop of busy) loop.kill("SIGKILL");
    await Promise.all(busy.map(ended));
    await app?.close();
    await screen?.stop();
    for (const module of modules) await unloadSink(module);
    process.env.DISPLAY = suiteDisplay;
    if (suiteSink === undefined) delete process.env.PULSE_SINK;
    else process.env.PULSE_SINK = suiteSink;
  });

  // orvtime with the page's debug handle (its store, audio store and transport); the page is
  // loaded again once when the handle was not asked for yet.
  async function launch(args = []) {
    const started = await App.launch(program("orvtime"), { home, args });
    const handle = () =>
      started.eval("return !!window.__ORVL__?.useStore?.getState()._transport").catch(() => false);
    if (!(await started.eval('return localStorage.getItem("orvl.debug") === "1";'))) {
      await started.eval('localStorage.setItem("orvl.debug", "1"); window.__reloading = true; setTimeout(() => location.reload(), 0);');
      await waitFor("the page to load again", () => started.eval("return !window.__reloading").catch(() => false), {
        timeout: 30_000,
      });
    }
    await waitFor("the debug handle and the transport", handle, { timeout: 30_000 });
    return started;
  }

  async function page(body, ...args) {
    const { value, error } = await app.evalAsync(body, ...args);
    assert.equal(error, undefined, error);
    return value;
  }

  const status = async () => {
    const { value, error } = await app.invoke("music_status");
    assert.equal(error, undefined, error);
    return value;
  };

  const transport = (operation, ...args) =>
    page(
      `const [operation, ...rest] = args;
       const { useStore } = window.__ORVL__;
       const state = useStore.getState();
       const t = state._transport;
       if (operation === "playFolder") await t.playFolder(state.activeFolderId);
       else await t[operation](...rest);
       return true;`,
      operation,
      ...args,
    );

  // Until the player has the song decoded and its stream on `sink`. The first decode of a fresh
  // home scans GStreamer's plugins first, which a loaded machine makes slow; that is not what
  // this test judges.
  const readyOn = (sink) =>
    waitFor(
      `the song decoded and playing on ${sink}`,
      async () => {
        const s = await status();
        return s.songs.some((song) => song.state === "ready") && s.output.sink === sink && s;
      },
      { timeout: 90_000, interval: 100 },
    );

  // Plays through `steps` (each an async function run at its time, in seconds after the first
  // start, counted from when the step before it came back) while both sinks are recorded and the
  // clock is read; then judges what each sink heard. A step that leaves the clock alone
  // (`keepsLine`) does not begin a new line: the song is judged across it by the steps heard
  // before and after, as one second's step is the only mark of where the song is.
  // `on` is the sink the song must be heard on, or a function of the instant (null: either).
  async function session(steps, { seconds, on }) {
    const recordings = { [sinkA]: record(sinkA), [sinkB]: record(sinkB) };
    try {
      return await recordAndJudge(recordings, steps, { seconds, on });
    } catch (error) {
      for (const recording of Object.values(recordings)) recording.discard();
      throw error;
    }
  }

  async function recordAndJudge(recordings, steps, { seconds, on }) {
    await Promise.all(Object.values(recordings).map((r) => r.flowing()));
    await sleep(300);
    // The page reads the clock besides, to check that it runs on one line between two changes.
    await startClockReadings(app);
    const marks = [];
    // Each step comes its time after the one before has come back, so that a command slowed
    // by the busy machine shortens no segment.
    let lastAt = 0;
    let lastDone = Date.now();
    for (const step of steps) {
      const wait = lastDone + (step.at - lastAt) * 1000 - Date.now();
      if (wait > 0) await sleep(wait);
      const before = Number(monotonicNs());
      await step.run();
      // Where the clock's line changes (a start, a stop, a jump), with a reading of the new line:
      // a command can take seconds to come back on a busy machine, but the clock's readings
      // say when it took effect.
      const s = await status();
      const reading = { at: s.now_ns, pos: s.clock.pos, running: s.clock.running, fps: s.clock.fps };
      marks.push({ at: before, until: Number(monotonicNs()), what: step.what, reading, keepsLine: !!step.keepsLine });
      lastAt = step.at;
      lastDone = Date.now();
    }
    const rest = lastDone + (seconds - lastAt) * 1000 - Date.now();
    if (rest > 0) await sleep(rest);
    const sampled = await takeClockReadings(app);
    const end = Number(monotonicNs());
    const heard = {};
    for (const [sink, recording] of Object.entries(recordings)) heard[sink] = await recording.stop();
    const clock = [...sampled, ...marks.map((m) => m.reading)].sort((a, b) => a.at - b.at);
    const result = judge(heard, clock, marks.filter((m) => !m.keepsLine), on, end);
    // What the player says of its output, for a failure's message.
    const { output, songs } = await status();
    result.player = JSON.stringify({ output, songs: songs.map((song) => song.state) });
    return result;
  }

  // The judgement of one session: every problem found, and the offsets judged.
  function judge(heard, clock, marks, on, end) {
    const clipFrom = CLIP_START_SECONDS;
    const clipTo = CLIP_START_SECONDS + CLIP_SECONDS;
    const chosenAt = (ns) => (typeof on === "function" ? on(ns) : on);
    const problems = [];
    // The clock between two changes: standing, or one line (the folder's seconds at a monotonic
    // instant) that every reading taken then lies on. A segment is settled from the first
    // reading on its line (readings taken while a command was on its way may still be on the
    // old one).
    const segments = [];
    const lineOf = (r) => (ns) => r.pos / r.fps + (ns - r.at) / 1e9;
    for (let i = 0; i <= marks.length; i++) {
      const start = i === 0 ? -Infinity : marks[i - 1].at;
      const until = i === 0 ? -Infinity : marks[i - 1].until;
      const stop = i < marks.length ? marks[i].at : end;
      const known = i === 0 ? clock.find((c) => c.at < stop) : marks[i - 1].reading;
      if (!known?.running) {
        segments.push({ start, settled: until, stop, running: false });
        continue;
      }
      const folderAt = lineOf(known);
      // A reading is held inside the frame the clock has published (at most 0.999 past it): on
      // a loaded machine the frame thread may wake a frame or more late, and the reading then
      // stands at the end of that frame, behind its line, until the thread catches up. That is
      // a late wake, not a clock that left its line; only a lag longer than LATE_WAKE_SECONDS
      // counts as one.
      const heldAtFrameEnd = (r) => Math.abs(r.pos - Math.floor(r.pos) - 0.999) < 0.0005;
      const onLine = (r) => {
        if (!r.running) return false;
        const ahead = r.pos / r.fps - folderAt(r.at);
        return Math.abs(ahead) <= 0.002 || (heldAtFrameEnd(r) && ahead < 0 && ahead >= -LATE_WAKE_SECONDS);
      };
      const inside = clock.filter((c) => c.at > start && c.at < stop);
      const settled = Math.min(until, inside.find(onLine)?.at ?? until);
      // The clock stops by itself at the end of the folder: standing from the first reading
      // that says so.
      const ended = inside.find((r) => r.at > until && !r.running)?.at ?? stop;
      for (const r of inside) {
        if (r.at > until && r.at < ended && !onLine(r)) {
          problems.push(`the clock left its line at ${(r.at / 1e9).toFixed(2)} s: ${JSON.stringify(r)}`);
        }
      }
      segments.push({ start, settled, stop: ended, running: true, folderAt, fps: known.fps });
      if (ended < stop) segments.push({ start: ended, settled: ended, stop, running: false });
    }
    const segmentAt = (ns) => segments.find((s) => ns >= s.start && ns < s.stop);
    const offsets = [];

    for (const [sink, windows] of Object.entries(heard)) {
      const wanted = (ns) => chosenAt(ns) === null || chosenAt(ns) === sink;
      // Nothing heard while the clock stood, outside the clip, or on the sink not chosen.
      for (const { at, loud } of windows) {
        if (!loud || at >= end) continue;
        const seg = segmentAt(at);
        // Just after a change the old sound may still be in the sink.
        const settling = marks.some((m) => at >= m.at && at < m.until + settleMsAfter(m) * 1e6);
        if (!seg || settling) continue;
        if (!seg.running) {
          problems.push(`${sink}: sound at ${(at / 1e9).toFixed(2)} s while the clock stood`);
          continue;
        }
        const t = seg.folderAt(at);
        const slack = 2 / seg.fps;
        if (t < clipFrom - slack || t >= clipTo + slack) {
          problems.push(`${sink}: sound at folder ${t.toFixed(3)} s, outside the clip`);
        } else if (!wanted(at - SETTLE_MS * 1e6) && !wanted(at)) {
          problems.push(`${sink}: sound at folder ${t.toFixed(3)} s on the sink not chosen`);
        }
      }
      // In step: every 0.25 s from 0.5 s after each start or jump, on the chosen sink.
      for (const seg of segments) {
        if (!seg.running) continue;
        const judged = seg.settled + JUDGED_AFTER_MS * 1e6;
        const steps = boundaries(windows, judged, seg.stop);
        for (let at = judged; at < seg.stop - 0.1e9; at += 0.25e9) {
          if (chosenAt(at) !== sink) continue;
          const t = seg.folderAt(at);
          if (t < clipFrom + 0.1 || t > clipTo - 0.1) continue;
          const song = t - CLIP_START_SECONDS;
          const heardSong = heardAt(steps, at, song);
          if (heardSong === null) {
            problems.push(`${sink}: no step of the song heard near folder ${t.toFixed(2)} s`);
            continue;
          }
          const offset = heardSong - song;
          offsets.push(offset);
          if (Math.abs(offset) > 2 / seg.fps) {
            problems.push(`${sink}: heard ${(offset * 1000).toFixed(0)} ms off the clock at folder ${t.toFixed(2)} s`);
          }
        }
      }
    }
    const shown = offsets.map((o) => (o * 1000).toFixed(0)).join(" ");
    return { problems, offsets, shown };
  }

  function assertGood(result, least) {
    assert.deepEqual(result.problems, [], `offsets (ms): ${result.shown}; player: ${result.player}`);
    assert.ok(
      result.offsets.length >= least,
      `only ${result.offsets.length} readings judged: ${result.shown}; player: ${result.player}`,
    );
  }

  test("the first play after the import is heard in step, on the default output only", async () => {
    // Imported as the library does: uploaded to the back end's audio store and analysed there.
    const placed = await page(
      `const [b64, clipStart, clipSeconds] = args;
       const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
       const { useStore, audioStore } = window.__ORVL__;
       const song = await audioStore.importAudioFile(new File([bytes], "steps.wav", { type: "audio/wav" }));
       const state = useStore.getState();
       const musicId = state.addMusic({
         name: "steps", duration: song.duration, peaks: song.peaks, url: song.url, dataUrl: song.ref,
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
       return { fps, clipId, frames: useStore.getState().clips[clipId]?.durationFrames };`,
      toneStepsWav(SONG_SECONDS).toString("base64"),
      CLIP_START_SECONDS,
      CLIP_SECONDS,
    );
    fps = placed.fps;
    clipId = placed.clipId;
    assert.equal(placed.frames, CLIP_SECONDS * fps);
    await readyOn(sinkA);
    const result = await session([{ at: 0, what: "play", run: () => transport("playFolder") }], {
      seconds: CLIP_START_SECONDS + CLIP_SECONDS + 1.5,
      on: sinkA,
    });
    await transport("stop");
    assertGood(result, 20);
  });

  test("play, Pause, Home and play again: in step from each start, silent while paused", async () => {
    const result = await session(
      [
        { at: 0, what: "play", run: () => transport("playFolder") },
        { at: 3.5, what: "pause", run: () => transport("pause") },
        { at: 4.5, what: "home", run: () => transport("seek", 0) },
        { at: 5, what: "play", run: () => transport("playSmart") },
      ],
      { seconds: 10, on: sinkA },
    );
    await transport("stop");
    assertGood(result, 20);
  });

  test("a seek while playing lands in step", async () => {
    const result = await session(
      [
        { at: 0, what: "play", run: () => transport("playFolder") },
        { at: 3, what: "seek", run: () => transport("seek", 6 * fps) },
        // Back to before the clip, then on into it.
        { at: 5.5, what: "seek back", run: () => transport("seek", Math.round(0.5 * fps)) },
      ],
      { seconds: 9, on: sinkA },
    );
    await transport("stop");
    assertGood(result, 16);
  });

  test("the output chosen in the LTC settings takes the songs within a second, while playing", async () => {
    let saveFrom = Infinity;
    let switchedAt = Infinity;
    const choose = async () => {
      await page(
        `const [name] = args;
         const { i18n } = window.__ORVL__;
         document.querySelector('[data-testid="menu-edit"]').click();
         await new Promise((resolve) => setTimeout(resolve, 50));
         const label = i18n.t("menu.ltcSettings");
         const item = [...document.querySelectorAll('[data-testid="menu-pop-edit"] button')]
           .find((b) => b.textContent.includes(label));
         item.click();
         const end = Date.now() + 15000;
         let select = null;
         for (;;) {
           select = document.querySelector('[data-testid="ltc-output"]');
           if (select && [...select.options].some((o) => o.value === name)) break;
           if (Date.now() > end) throw new Error("the output list never named " + name);
           await new Promise((resolve) => setTimeout(resolve, 50));
         }
         select.value = name;
         select.dispatchEvent(new Event("change", { bubbles: true }));
         return true;`,
        nameB,
      );
      await sleep(50);
      // The save takes effect somewhere between the click's leaving and its answer coming back,
      // which can be hundreds of milliseconds apart on a loaded machine: either sink is right
      // in that time. A choice still unsaved must leave the songs on A.
      saveFrom = Number(monotonicNs());
      await page(`document.querySelector('[data-testid="ltc-save"]').click(); return true;`);
      switchedAt = Number(monotonicNs());
    };
    // Heard on A until the save, on B from a second after it (either in between).
    const on = (ns) => (ns < saveFrom ? sinkA : ns < switchedAt + 1e9 ? null : sinkB);
    const result = await session(
      [
        { at: 0, what: "play", run: () => transport("playFolder") },
        { at: 3, what: "switch", run: choose, keepsLine: true },
      ],
      { seconds: 8, on },
    );
    await transport("stop");
    assertGood(result, 12);
    const s = await status();
    assert.equal(s.output.sink, sinkB);
    assert.equal(s.output.chosen, nameB);
  });

  test("after save, quit, restart and reopen the song plays in step on the chosen output", async () => {
    const path = join(home, "show.orvl");
    await page(
      `const { useStore } = window.__ORVL__;
       const text = JSON.stringify(useStore.getState().exportProject());
       await window.__orvHost.invoke("save_project_file", { path: args[0], light: text });
       return true;`,
      path,
    );
    await app.eval("setTimeout(() => window.__orvHost.invoke('confirm_quit'), 100);");
    await waitFor("orvtime to exit", () => app.exitCode() !== null, { timeout: 20_000 });
    assert.equal(app.exitCode(), 0);
    await app.close({ keepHome: true });
    app = await launch([path]);
    await waitFor(
      "the show reopened with its song clip",
      () => app.eval("return !!window.__ORVL__.useStore.getState().clips[arguments[0]];", clipId),
      { timeout: 30_000 },
    );
    const ready = await readyOn(sinkB);
    assert.equal(ready.output.chosen, nameB);
    const result = await session([{ at: 0, what: "play", run: () => transport("playFolder") }], {
      seconds: CLIP_START_SECONDS + CLIP_SECONDS + 1,
      on: sinkB,
    });
    await transport("stop");
    assertGood(result, 20);
  });
});
