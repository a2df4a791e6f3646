// Audio capture in the real window: our own page may open an audio input (the page's timecode
// reader falls back to one when the back end's reader cannot start). It needs the PulseAudio
// server of scripts/test.sh (PULSE_SERVER) and skips itself without one. WebKit lists no sink
// monitors as inputs, so the test adds a null source of its own.
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { App, program } from "./harness.mjs";

const run = promisify(execFile);

function missing() {
  if (!process.env.PULSE_SERVER) return "PULSE_SERVER is not set (scripts/test.sh starts a PulseAudio server)";
  try {
    execFileSync("pactl", ["info"], { stdio: "ignore", timeout: 5000 });
  } catch {
    return `no PulseAudio server answers at ${process.env.PULSE_SERVER}`;
  }
  return null;
}
const why = missing();

describe("audio capture in the window", { skip: why ?? false }, () => {
  let app;
  let source;
  before(async () => {
    const { stdout } = await run("pactl", ["load-module", "module-null-source", "source_name=orv_capture_test"]);
    source = stdout.trim();
    app = await App.launch(program("orvtime-layer-test"));
  });
  after(async () => {
    await app?.close();
    if (source) await run("pactl", ["unload-module", source]);
  });

  test("our page opens an audio input with the page decoder's constraints", async () => {
    const result = await app.evalAsync(`
      const stream = await navigator.mediaDevices.getUserMedia({
        audio: { channelCount: { ideal: 64 }, echoCancellation: false, noiseSuppression: false, autoGainControl: false },
        video: false,
      });
      const tracks = stream.getTracks().map((track) => track.kind + ":" + track.readyState);
      stream.getTracks().forEach((track) => track.stop());
      const inputs = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === "audioinput");
      return { tracks, named: inputs.some((d) => d.label === "Null Input") };
    `);
    assert.deepEqual(result, { value: { tracks: ["audio:live"], named: true } });
  });
});
