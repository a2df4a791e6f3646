// Real X input to orvtime (xdotool, through the X server, GTK and WebKit as an operator's mouse
// and keyboard go): cue drags from the cue list onto a lane, and fast typing into a cue's OSC
// address followed at once by a click on the next cue. On a display of its own with a window
// manager, so that its titles cannot meet those of the other files' windows.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { sleep, waitFor } from "./harness.mjs";
import { startXInput } from "./xinput.mjs";

let x;
let app;
const middleOf = (selector) => x.middleOf(selector);
const store = (body, ...args) => x.store(body, ...args);

before(async () => {
  x = await startXInput();
  app = x.app;
});

after(async () => {
  await x?.close();
});

describe("real X input", { timeout: 240_000 }, () => {
  // A drag left a page-wide text selection; the next press on it started the web view's own
  // drag of the page (a grey picture of the window) instead of ours, and dropped nothing.
  test("five drags of a cue card onto a lane add five clips and select no text", async () => {
    const cueId = await store(`return useStore.getState().addCue({ name: "Drag me" });`);
    const card = await waitFor("the cue card", () =>
      app.eval(`return !!document.querySelector('[data-testid=cue-card]')`).then((there) => there && middleOf("[data-testid=cue-card]")));
    const lane = await store(`
      const s = useStore.getState();
      const track = s.folders.find((f) => f.id === s.activeFolderId).tracks.find((t) => t.kind === "video");
      const r = document.querySelector('[data-testid="lane-' + track.id + '"]').getBoundingClientRect();
      return { x: r.x + 200, y: r.y + r.height / 2 };`);
    const clips = () => store(`return Object.values(useStore.getState().clips).filter((c) => c.cueId === arguments[0]).length;`, cueId);
    const seen = [];
    for (let drag = 1; drag <= 5; drag += 1) {
      const [x0, y0] = x.onScreen(card);
      const [x1, y1] = x.onScreen({ x: lane.x + drag * 90, y: lane.y });
      await x.xdo("mousemove", "--sync", x0, y0);
      await x.xdo("mousedown", 1);
      for (let step = 1; step <= 12; step += 1) {
        await x.xdo("mousemove", Math.round(x0 + ((x1 - x0) * step) / 12), Math.round(y0 + ((y1 - y0) * step) / 12));
        await sleep(25);
      }
      await x.xdo("mouseup", 1);
      // Each drag ends with one clip more; wait for it (a busy machine is slow), then a moment
      // for a clip more than that.
      await waitFor(`clip ${drag}`, async () => (await clips()) >= drag, { timeout: 15_000 }).catch(() => {});
      await sleep(300);
      seen.push({ clips: await clips(), textSelected: await app.eval(`return getSelection().type === "Range"`) });
    }
    assert.deepEqual(seen, [1, 2, 3, 4, 5].map((n) => ({ clips: n, textSelected: false })));
  });

  // A press made right after typing reached the page before the last keys typed ahead of it
  // (a busy web view queues keys and mouse input apart): the field lost the focus mid-word, the
  // cue kept "/composition/layers/" and the rest of the keys became shortcuts ("c" the scissors).
  test("typing an address fast and clicking the next cue at once keeps every key in its field", async () => {
    // Whatever an earlier test left selected is not this test's business.
    await app.eval(`getSelection().removeAllRanges();`);
    const count = 6;
    const ids = await store(`
      return Array.from({ length: arguments[0] }, (_, i) => useStore.getState().addCue({ name: "Typed " + (i + 1) }));`, count);
    const typed = ids.map((_, i) => `/composition/layers/${i + 1}/clips/${i + 2}/connect`);
    const click = (p) => x.click(p);
    // The page busy half of the time, as on a loaded machine: the keys queue up behind it.
    await app.eval(`window.__busy = setInterval(() => { const end = performance.now() + 40; while (performance.now() < end); }, 80);`);
    try {
      for (let i = 0; i < count; i += 1) {
        await click(await middleOf(`[data-testid=cue-card][data-cue-id="${ids[i]}"]`));
        await waitFor(`cue ${i + 1} in the inspector`, () =>
          store(`return useStore.getState().selectedCueId === arguments[0] && !!document.querySelector("[data-testid=insp-address]");`, ids[i]),
          { timeout: 30_000 });
        await click(await middleOf("[data-testid=insp-address]"));
        await waitFor("the field's focus", () => app.eval(`return document.activeElement?.dataset.testid === "insp-address"`), { timeout: 30_000 });
        await x.xdo("type", "--delay", 30, typed[i]);
      }
      // The last field is left by a click on the cue list's title.
      await click(await middleOf("[data-testid=cue-list] .panel-title"));
      const addresses = () => store(`return arguments[0].map((id) => useStore.getState().cues[id].oscAddress);`, ids);
      await waitFor("every address typed", async () => JSON.stringify(await addresses()) === JSON.stringify(typed), { timeout: 30_000 })
        .catch(() => {});
      assert.deepEqual(await addresses(), typed);
      assert.equal(await store(`return useStore.getState().scissorMode;`), false, "no key became a shortcut");
    } finally {
      await app.eval(`clearInterval(window.__busy);`);
    }
  });
});
