// Real X input to orvtime (xdotool, through the X server, GTK and WebKit as an operator's mouse
// and keyboard go): cue drags from the cue list onto a lane, and fast typing into a cue's OSC
// address followed at once by a click on the next cue. On a display of its own with a window
// manager, so that its titles cannot meet those of the other files' windows.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { App, program, sleep, startManagedDisplay, waitFor } from "./harness.mjs";

const run = promisify(execFile);
const MAIN = "Untitled \u2014 Orvalis";

let display;
let app;
let origin;

const xdo = (...args) => run("xdotool", args.map(String), { env: { ...process.env, DISPLAY: display.display } });

// The page point `p` on the screen: the window's own area begins with the page.
const onScreen = (p) => [Math.round(origin.x + p.x), Math.round(origin.y + p.y)];

async function windowOrigin() {
  const { stdout } = await run("xwininfo", ["-name", MAIN], { env: { ...process.env, DISPLAY: display.display } });
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return { x: number("Absolute upper-left X"), y: number("Absolute upper-left Y") };
}

// The middle of the first element matching `selector`, in the page, brought into view first
// (clear of the cue list's head, which stays on top of its list).
const middleOf = (selector) =>
  app.eval(
    `const element = document.querySelector(arguments[0]);
     element.scrollIntoView({ block: "center" });
     const r = element.getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
    selector,
  );

const store = (body, ...args) => app.eval(`const useStore = window.__ORVL__.useStore; ${body}`, ...args);

before(async () => {
  display = await startManagedDisplay();
  process.env.DISPLAY = display.display;
  app = await App.launch(program("orvtime"));
  await app.eval(`localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);`);
  // A script run while the page reloads can fail: that counts as not there yet.
  await waitFor("the interface", () =>
    app.eval("return !!window.__ORVL__?.useStore && !!document.querySelector('[data-testid=app]')").catch(() => false),
    { timeout: 30_000 });
  // The reload is reported in a dialog once the restored show is in; it is put away before
  // any press (a press on it would go nowhere else).
  await waitFor("the reload's dialog", () => app.eval(`
    const ok = document.querySelector("[data-testid=dialog-ok]");
    ok?.click();
    return !!ok;`), { timeout: 15_000 }).catch(() => {});
  await waitFor("no dialog", () => app.eval(`return !document.querySelector("[data-testid=dialog]")`));
  origin = await waitFor("the main window", () => windowOrigin().catch(() => null));
});

after(async () => {
  await app?.close();
  await display?.stop();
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
      const [x0, y0] = onScreen(card);
      const [x1, y1] = onScreen({ x: lane.x + drag * 90, y: lane.y });
      await xdo("mousemove", "--sync", x0, y0);
      await xdo("mousedown", 1);
      for (let step = 1; step <= 12; step += 1) {
        await xdo("mousemove", Math.round(x0 + ((x1 - x0) * step) / 12), Math.round(y0 + ((y1 - y0) * step) / 12));
        await sleep(25);
      }
      await xdo("mouseup", 1);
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
    const click = async (p) => {
      const [x, y] = onScreen(p);
      await xdo("mousemove", "--sync", x, y);
      await xdo("click", 1);
    };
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
        await xdo("type", "--delay", 30, typed[i]);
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
