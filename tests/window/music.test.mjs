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
import { cpus } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { App, ended, makeHome, program, sleep, startXvfb, waitFor } from "./harness.mjs";
import { boundaries, heardAt, loadSink, monotonicNs, record, toneStepsWav, unloadSink } from "./song_steps.mjs";

const SONG_SECONDS = 20;
const CLIP_START_SECONDS = 1;
const CLIP_SECONDS = 8;
// After a stop or a jump the player drops what its stream had queued; what is still in the
// sink and the recording itself may sound this long (ms) after.
const SETTLE_MS = 150;
// The first this much (ms) of a start or a jump is not judged: the song may still be on its way.
const JUDGED_AFTER_MS = 500;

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
    for (let i = 0; i < cpus().length; i++) {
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

  // orvtime with the page's debug handle (its store, audio store and transport).
  async function launch(args = []) {
    const started = await App.launch(program("orvtime"), { home, args });
    await started.eval('localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);');
    await waitFor(
      "the debug handle and the transport",
      () => started.eval("return !!window.__ORVL__?.useStore?.getState()._transport").catch(() => false),
      { timeout: 30_000 },
    );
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

  // Until the player has the song decoded and its stream on `sink`.
  const readyOn = (sink) =>
    waitFor(
      `the song decoded and playing on ${sink}`,
      async () => {
        const s = await status();
        return s.songs.some((song) => song.state === "ready") && s.output.sink === sink && s;
      },
      { timeout: 30_000, interval: 100 },
    );

  // Plays through `steps` (each an async function run at its time, in seconds after the first
  // start) while both sinks are recorded and the clock is read every 0.25 s; then judges what
  // each sink heard. `on` is the sink the song must be heard on, or a function of the instant.
  async function session(steps, { seconds, on }) {
    const recordings = { [sinkA]: record(sinkA), [sinkB]: record(sinkB) };
    await Promise.all(Object.values(recordings).map((r) => r.flowing()));
    await sleep(300);
    const clock = [];
    const marks = [];
    const began = Date.now();
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        const s = await status();
        clock.push({ at: s.now_ns, pos: s.clock.pos, running: s.clock.running, fps: s.clock.fps });
        await sleep(250);
      }
    })();
    for (const step of steps) {
      const wait = began + step.at * 1000 - Date.now();
      if (wait > 0) await sleep(wait);
      const before = Number(monotonicNs());
      await step.run();
      // Where the clock's line changes: a start, a stop, a jump.
      marks.push({ at: before, until: Number(monotonicNs()), what: step.what });
    }
    const rest = began + seconds * 1000 - Date.now();
    if (rest > 0) await sleep(rest);
    sampling = false;
    await sampler;
    const heard = {};
    for (const [sink, recording] of Object.entries(recordings)) heard[sink] = await recording.stop();
    return judge(heard, clock, marks, on);
  }

  // The judgement of one session; returns a summary for the failure messages of the caller.
  function judge(heard, clock, marks, on) {
    const clipFrom = CLIP_START_SECONDS;
    const clipTo = CLIP_START_SECONDS + CLIP_SECONDS;
    // The clock's line between two marks, from the readings taken there: seconds of the folder at
    // a monotonic instant, or null while it stood.
    const segments = [];
    for (let i = 0; i <= marks.length; i++) {
      // Between two changes; readings taken while a command was on its way belong to neither.
      const start = i === 0 ? -Infinity : marks[i - 1].at;
      const settled = i === 0 ? -Infinity : marks[i - 1].until;
      const end = i < marks.length ? marks[i].at : Infinity;
      const inside = clock.filter((c) => c.at > settled && c.at < end);
      const moving = inside.filter((c) => c.running);
      if (moving.length === 0) {
        segments.push({ start, settled, end, running: false, readings: inside });
        continue;
      }
      const first = moving[0];
      const folderAt = (ns) => first.pos / first.fps + (ns - first.at) / 1e9;
      segments.push({ start, settled, end, running: true, readings: moving, folderAt });
    }
    const segmentAt = (ns) => segments.find((s) => ns >= s.start && ns < s.end);
    const problems = [];
    const offsets = [];

    for (const [sink, windows] of Object.entries(heard)) {
      // null: either sink may sound then.
      const wanted = (ns) => {
        const chosen = typeof on === "function" ? on(ns) : on;
        return chosen === null || chosen === sink;
      };
      for (const { at, loud } of windows) {
        if (!loud) continue;
        const seg = segmentAt(at);
        // Just after a change the old sound may still be in the sink.
        const settling = marks.some((m) => at >= m.at && at < m.until + SETTLE_MS * 1e6);
        if (!seg || settling) continue;
        if (!seg.running) {
          problems.push(`${sink}: sound at ${(at / 1e9).toFixed(2)} s while the clock stood`);
        } else {
          const t = seg.folderAt(at);
          const slack = 2 / fps;
          if (t < clipFrom - slack || t >= clipTo + slack) {
            problems.push(`${sink}: sound at folder ${t.toFixed(3)} s, outside the clip`);
          } else if (!wanted(at - SETTLE_MS * 1e6) && !wanted(at)) {
            problems.push(`${sink}: sound at folder ${t.toFixed(3)} s on the sink not chosen`);
          }
        }
      }
      // In step: at every clock reading from 0.5 s after its segment began, on the wanted sink.
      for (const seg of segments) {
        if (!seg.running) continue;
        const judged = seg.settled + JUDGED_AFTER_MS * 1e6;
        const steps = boundaries(windows, judged, seg.end);
        for (const reading of seg.readings) {
          const chosen = typeof on === "function" ? on(reading.at) : on;
          if (reading.at < judged || chosen !== sink) continue;
          const t = reading.pos / reading.fps;
          const song = t - CLIP_START_SECONDS;
          if (t < clipFrom + 0.1 || t > clipTo - 0.1) continue;
          // The nearest step boundary of this segment places the heard song there.
          const heardSong = heardAt(steps, reading.at, song);
          if (heardSong === null) {
            problems.push(`${sink}: no step of the song heard near folder ${t.toFixed(2)} s`);
            continue;
          }
          const offset = heardSong - song;
          offsets.push(offset);
          if (Math.abs(offset) > 2 / reading.fps) {
            problems.push(`${sink}: heard ${(offset * 1000).toFixed(0)} ms off the clock at folder ${t.toFixed(2)} s`);
          }
        }
      }
    }
    const shown = offsets.map((o) => (o * 1000).toFixed(0)).join(" ");
    return { problems, offsets, shown };
  }

  function assertGood(result, least) {
    assert.deepEqual(result.problems, [], `offsets (ms): ${result.shown}`);
    assert.ok(result.offsets.length >= least, `only ${result.offsets.length} readings judged: ${result.shown}`);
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
         await new Promise((resolve) => setTimeout(resolve, 50));
         document.querySelector('[data-testid="ltc-save"]').click();
         return true;`,
        nameB,
      );
      switchedAt = Number(monotonicNs());
    };
    // Heard on A until the choice, on B from a second after it (either during that second).
    const on = (ns) => (ns < switchedAt ? sinkA : ns < switchedAt + 1e9 ? null : sinkB);
    const result = await session(
      [
        { at: 0, what: "play", run: () => transport("playFolder") },
        { at: 3, what: "switch", run: choose },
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
