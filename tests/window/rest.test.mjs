// The real window at rest draws nothing: no animation frame, canvas drawing, change of the
// document or running animation while nothing changes, in a new show and after a show played
// on the back end's clock and stopped. The probe is the browser test's, run in the page.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { installRestProbe, readRestProbe, restSummary, untilRest } from "../../ui/browser-tests/rest-probe.mjs";
import { App, program, sleep, startXvfb, waitFor } from "./harness.mjs";

describe("the window at rest", { timeout: 240_000 }, () => {
  const suiteDisplay = process.env.DISPLAY;
  let screen = null;
  let app = null;

  before(async () => {
    // A display of its own: the window is found by nothing else here.
    screen = await startXvfb("1600x1000x24");
    process.env.DISPLAY = screen.display;
    app = await App.launch(program("orvtime"));
    await app.eval('localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);');
    await waitFor(
      "the page's store",
      () => app.eval("return !!window.__ORVL__?.useStore?.getState()._transport").catch(() => false),
      { timeout: 60_000 },
    );
    await app.eval(`(${installRestProbe})();`);
  });

  after(async () => {
    await app?.close();
    await screen?.stop();
    process.env.DISPLAY = suiteDisplay;
  });

  const read = () => app.eval(`return (${readRestProbe})();`);

  async function assertStaysAtRest() {
    assert.equal(restSummary(await untilRest(read, { timeoutMs: 60_000 })), "", "the window never came to rest");
    await sleep(3000);
    assert.equal(restSummary(await read()), "", "the window drew while nothing changed");
  }

  test("draws nothing in a new show", async () => {
    await assertStaysAtRest();
  });

  test("comes back to rest after a show played on the back end's clock and stopped", async () => {
    const { error } = await app.evalAsync(`
      const useStore = window.__ORVL__.useStore;
      const s = useStore.getState();
      const lane = s.folders.find((f) => f.id === s.activeFolderId).tracks.find((t) => t.kind === "video");
      const cue = s.addCue({ name: "Flash", durationFrames: 30 });
      for (let i = 0; i < 20; i += 1) useStore.getState().placeClip(cue, lane.id, i * 40);
      await useStore.getState()._transport.playFrom(s.activeFolderId, 0);`);
    assert.equal(error, undefined);
    // The clock runs: the playhead moves on its frame loop.
    await waitFor("the clock to run", () => app.eval("return window.__ORVL__.useStore.getState().currentFrame > 15"), {
      timeout: 30_000,
    });
    assert.ok((await read()).frames.length > 0);
    const stopped = await app.evalAsync("await window.__ORVL__.useStore.getState()._transport.stop();");
    assert.equal(stopped.error, undefined);
    await assertStaysAtRest();
  });
});
