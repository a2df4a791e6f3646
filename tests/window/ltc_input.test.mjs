// The LTC input away for a moment, in the real window with real X input, as an operator meets it
// on a show day: the input's sound card gone while the LTC settings are saved, or while LTC is
// read, and back a few seconds later. The LTC input is a PulseAudio null sink of this test whose
// monitor the reader reads; the show's songs play on another null sink, which is the sound
// server's default, so that the default input is the monitor of the songs' own output.
//
// While the input is away the counter and the LTC dialog's reader line say so, naming the input
// asked for, and the reader reads nothing (never the songs' own output). When it is back, libltc
// timecode plays into it (orv_ltc_wav, paplay) and the reader takes it up again by itself: every
// cue due from one second after the return reaches a receiver that takes the kernel's receive
// stamps (ltc_cues.py), once and not before its frame reached the input (a parec recording of the
// same monitor).
//
// It needs the PulseAudio server of scripts/test.sh (PULSE_SERVER) and skips itself without one.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { ended, program, sleep, waitFor } from "./harness.mjs";
import { loadSink, toneStepsWav, unloadSink } from "./song_steps.mjs";
import { startXInput } from "./xinput.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);

const FPS = 25;
const FRAME_MS = 1000 / FPS;
// The timecode's first label, 00:00:10:00; each playback runs 6 s from it.
const START = 10 * FPS;
const SECONDS = 6;
// Twenty cues from one second after the timecode begins (the input's return) to 4.8 s.
const CUE_FRAMES = Array.from({ length: 20 }, (_, i) => START + FPS + 5 * i);

function missing() {
  if (!process.env.PULSE_SERVER) return "PULSE_SERVER is not set (scripts/test.sh starts a PulseAudio server)";
  for (const tool of ["pactl", "paplay", "parec", "python3", "xdotool", "Xvfb"]) {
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

// The cue timer (ltc_cues.py): its port, and take() of the cues and the timecode's onset.
async function startCueTimer() {
  const child = spawn("python3", [join(here, "ltc_cues.py")], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => JSON.parse((await lines.next()).value);
  const { port } = await next();
  return {
    port,
    record: (sink) => child.stdin.write(`record ${sink}\n`),
    take: async () => {
      child.stdin.write("take\n");
      return next();
    },
    async stop() {
      child.stdin.end();
      await ended(child);
    },
  };
}

describe("the LTC input away for a moment", { skip: why ?? false }, () => {
  const songsSink = `orv_songs_${process.pid}`;
  const songsName = `Songs_${process.pid}`;
  const ltcSink = `orv_ltc_in_${process.pid}`;
  const ltcName = `LTC_In_${process.pid}`;
  const asked = `Monitor of ${ltcName}`;
  const suiteSink = process.env.PULSE_SINK;
  const modules = [];
  let ltcModule = null;
  let defaultSource = "";
  let ui = null;
  let timer = null;
  let scratch = "";
  let wav = "";

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "orv-ltc-input-"));
    wav = join(scratch, "ltc.wav");
    await run(program("tests/orv_ltc_wav"), ["--fps", String(FPS), "--start", String(START), "--seconds", String(SECONDS), "--out", wav]);
    modules.push(await loadSink(songsSink, songsName));
    ltcModule = await loadSink(ltcSink, ltcName);
    // The songs' own output is where the sound server records by default.
    defaultSource = (await run("pactl", ["get-default-source"])).stdout.trim();
    await run("pactl", ["set-default-source", `${songsSink}.monitor`]);
    process.env.PULSE_SINK = songsSink;
    timer = await startCueTimer();
    ui = await startXInput();
    await showWithSongAndCues();
    await page("await window.__ORVL__.useStore.getState().setLtcActive(true); return true;");
    await waitFor("the reader on the LTC input", async () => (await info()).device === asked && (await info()).source === "native", {
      timeout: 20_000,
    });
  });

  after(async () => {
    await ui?.close();
    await timer?.stop();
    if (ltcModule) await unloadSink(ltcModule);
    for (const module of modules) await unloadSink(module);
    if (defaultSource) await run("pactl", ["set-default-source", defaultSource]).catch(() => undefined);
    if (suiteSink === undefined) delete process.env.PULSE_SINK;
    else process.env.PULSE_SINK = suiteSink;
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  async function page(body, ...args) {
    const { value, error } = await ui.app.evalAsync(body, ...args);
    assert.equal(error, undefined, error);
    return value;
  }
  const info = () => ui.store("return useStore.getState().ltcInfo;");
  const text = (testid) => ui.app.eval(`return document.querySelector('[data-testid="${testid}"]')?.textContent ?? null;`);

  // A song on an audio lane (so that the songs' output is open on its sink) and the cues, each
  // an OSC message carrying its frame to the cue timer; the LTC input asked for by name.
  async function showWithSongAndCues() {
    await page(
      `const [b64, port, frames, input, fps] = args;
       const { useStore, audioStore } = window.__ORVL__;
       await useStore.getState().setFps(fps);
       const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
       const song = await audioStore.importAudioFile(new File([bytes], "steps.wav", { type: "audio/wav" }));
       let s = useStore.getState();
       const musicId = s.addMusic({ name: "steps", duration: song.duration, peaks: song.peaks, url: song.url,
         dataUrl: song.ref, mime: song.mime, size: song.size });
       if (!s.folders.find((f) => f.id === s.activeFolderId).tracks.some((t) => t.kind === "audio")) s.addTrack("audio");
       s = useStore.getState();
       const folder = s.folders.find((f) => f.id === s.activeFolderId);
       const lane = folder.tracks.find((t) => t.kind === "audio");
       s.placeMusicClip({ musicId }, lane.id, 0);
       s = useStore.getState();
       const cueTrack = folder.tracks.find((t) => t.kind !== "audio").id;
       const cues = { ...s.cues }, clips = { ...s.clips };
       const children = [...folder.children];
       for (const f of frames) {
         const cue = { id: "cue" + f, name: "C" + f, presetId: "custom", protocol: "OSC", oscAddress: "/c" + f,
           mode: "trigger", host: "127.0.0.1", port, color: "#f00", args: [{ type: "int", value: f }], enabled: true,
           triggerFrame: f, durationFrames: 3, isFolder: false };
         const clip = { id: "clip" + f, cueId: cue.id, folderId: folder.id, track: cueTrack, startFrame: f, durationFrames: 3,
           color: "#f00", name: cue.name, isMusic: false, musicId: null, audioUrl: null, audioData: null,
           audioMime: null, peaks: null, audioDuration: null };
         cues[cue.id] = cue; clips[clip.id] = clip; children.push(cue.id);
       }
       useStore.setState({
         folders: s.folders.map((f) => (f.id === folder.id ? { ...f, offsetFrames: 0, children } : f)),
         offsetFrames: 0, cues, clips,
         resolumeInstances: [{ id: "out1", name: "Out", host: "127.0.0.1", port, connected: true }],
         ltc: { ...s.ltc, audioInput: input, inputDeviceId: "", channel: "Input channel 1", frames: fps },
       });
       return true;`,
      toneStepsWav(2).toString("base64"),
      timer.port,
      CUE_FRAMES,
      asked,
      FPS,
    );
    const { value: status } = await ui.app.invoke("music_status");
    await waitFor("the songs' output open on its sink", async () => (await ui.app.invoke("music_status")).value?.output?.sink === songsSink, {
      timeout: 30_000,
    }).catch(() => assert.fail(`the songs' output never opened: ${JSON.stringify(status)}`));
  }

  // The sources the program records from, by name: its LTC reader's capture among them.
  async function programCaptures() {
    const { stdout: sources } = await run("pactl", ["list", "short", "sources"]);
    const names = new Map(sources.split("\n").filter(Boolean).map((l) => l.split("\t")).map(([index, name]) => [index, name]));
    const { stdout } = await run("pactl", ["list", "source-outputs"]);
    const pid = String(ui.app.pid);
    return stdout
      .split(/\n(?=Source Output #)/)
      .filter((block) => block.includes(`application.process.id = "${pid}"`))
      .map((block) => names.get(/\n\s*Source: (\d+)/.exec(block)?.[1]) ?? "?");
  }

  // The LTC dialog through the Edit menu, clicked with the X pointer.
  async function openLtcDialog() {
    await ui.click(await ui.middleOf('[data-testid="menu-edit"]'));
    await waitFor("the Edit menu", () => ui.app.eval('return !!document.querySelector("[data-testid=menu-pop-edit]")'));
    await ui.click(await ui.middleOf('[data-testid="menu-pop-edit"] button:last-of-type'));
    await waitFor("the LTC dialog", () => ui.app.eval('return !!document.querySelector("[data-testid=ltc-save]")'));
  }

  // Saves the LTC settings with another channel chosen, so that the Save starts the reader again
  // (the sink's two channels carry the same timecode).
  async function saveWithChannel(channel) {
    await openLtcDialog();
    await waitFor(`the channel list naming ${channel}`, () =>
      ui.app.eval(`return [...document.querySelector('[data-testid="ltc-channel"]').options].some((o) => o.value === arguments[0]);`, channel),
    );
    await ui.app.eval(
      `const select = document.querySelector('[data-testid="ltc-channel"]');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, arguments[0]);
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
      channel,
    );
    await sleep(200);
    await ui.click(await ui.middleOf('[data-testid="ltc-save"]'));
    await waitFor("the dialog closed", () => ui.app.eval('return !document.querySelector("[data-testid=ltc-save]")'));
  }

  // While the input is away: the counter and the dialog name it, and the reader reads nothing.
  async function checkAwayWarning() {
    await waitFor("the counter's warning", async () => (await text("counter-ltc-away"))?.includes(asked), { timeout: 5000 });
    assert.match(await text("counter-ltc-away"), /reading nothing/);
    await openLtcDialog();
    await waitFor("the dialog's reader line", async () => (await text("ltc-reader-away"))?.includes(asked));
    assert.match(await text("ltc-reader-away"), /songs’ own output/);
    await ui.click(await ui.middleOf('[data-testid="ltc-cancel"]'));
    await waitFor("the dialog closed", () => ui.app.eval('return !document.querySelector("[data-testid=ltc-cancel]")'));
    const captures = await programCaptures();
    assert.ok(!captures.includes(`${songsSink}.monitor`), `the reader records the songs' output: ${captures}`);
  }

  // Brings the input back `awayMs` after `goneAt` and plays the timecode into it at once: the
  // reader takes it up by itself, and every cue due from one second after the return comes,
  // once, and never before its frame. How late each came is a benchmark's matter
  // (bench/ltc_save_window.py --input-gone); here it is only reported.
  async function returnAndPlay(goneAt, awayMs) {
    const wait = goneAt + awayMs - Date.now();
    if (wait > 0) await sleep(wait);
    ltcModule = await loadSink(ltcSink, ltcName);
    const back = Date.now() / 1000;
    await timer.take();
    timer.record(ltcSink);
    await sleep(200);
    await run("paplay", ["-d", ltcSink, wav]);
    await sleep(1000);
    const { cues, onset } = await timer.take();
    assert.ok(onset !== null, "the timecode was not heard on the input");
    const stamps = new Map();
    for (const [, frame, stamp] of cues) stamps.set(frame, [...(stamps.get(frame) ?? []), stamp]);
    const judged = CUE_FRAMES.map((frame) => {
      const due = onset + (frame - START) / FPS;
      const got = stamps.get(frame) ?? [];
      return { frame, due, got, late: got.length ? (got[0] - due) * 1000 : null };
    }).filter((c) => c.due >= back + 1);
    assert.ok(judged.length >= CUE_FRAMES.length - 2, `too few cues judged: ${judged.length}`);
    const wrong = judged
      .filter((c) => c.got.length !== 1 || c.late < -FRAME_MS)
      .map((c) => `${c.frame}: ${c.got.length === 0 ? "missing" : c.got.length > 1 ? "twice" : `${c.late.toFixed(1)} ms early`}`);
    assert.deepEqual(wrong, [], `cues after the input came back (${judged.length} judged; ${JSON.stringify(await info())})`);
    assert.equal((await info()).fallback, false);
    assert.equal((await info()).device, asked);
    assert.equal(await text("counter-ltc-away"), null);
    const late = judged.map((c) => c.late);
    return (
      `${late.length} cues from 1 s after the return, lateness ${Math.min(...late).toFixed(1)} .. ` +
      `${Math.max(...late).toFixed(1)} ms (frame:ms ${judged.map((c) => `${c.frame}:${c.late.toFixed(1)}`).join(" ")})`
    );
  }

  test("removed as the LTC settings are saved and back 2 s later", async (t) => {
    await unloadSink(ltcModule);
    ltcModule = null;
    const goneAt = Date.now();
    await saveWithChannel("Input channel 2");
    await checkAwayWarning();
    t.diagnostic(await returnAndPlay(goneAt, 2000));
  });

  test("gone while it is read and back 2 s later", async (t) => {
    await waitFor("the reader on the LTC input", async () => (await info()).device === asked);
    await unloadSink(ltcModule);
    ltcModule = null;
    const goneAt = Date.now();
    await checkAwayWarning();
    t.diagnostic(await returnAndPlay(goneAt, 2000));
  });
});
