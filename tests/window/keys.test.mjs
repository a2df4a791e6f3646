// Keys and clicks through real X input (xdotool, through the X server, GTK and WebKit as an
// operator's keyboard and mouse go): a click after keys goes on as soon as the page has those
// keys, never later, and keys typed before a click stay in the field they were typed into.
// On a display of its own with a window manager.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { sleep, waitFor } from "./harness.mjs";
import { startXInput } from "./xinput.mjs";

let x;
let app;
const store = (body, ...args) => x.store(body, ...args);

// Far beyond a click's way to the page on a loaded machine (a few hundred milliseconds), far
// below the three seconds a click waited for keys the page already had. A click is judged from
// its press or from the page's last key before it, whichever came later: waiting for keys still
// on their way to a busy page is the keeper's job, however long they take.
const HELD_TOO_LONG_MS = 2000;

before(async () => {
  x = await startXInput();
  app = x.app;
  // Each trusted press the page gets, with the page's wall clock: a click's way to the page is
  // measured from just before xdotool makes it, on the same machine's clock.
  await app.eval(`
    window.__presses = [];
    window.__lastKeyAt = 0;
    window.addEventListener("pointerdown", (event) => {
      if (event.isTrusted) window.__presses.push({ at: Date.now(), lastKeyAt: window.__lastKeyAt });
    }, true);
    for (const type of ["keydown", "input"]) {
      window.addEventListener(type, (event) => {
        if (event.isTrusted) window.__lastKeyAt = Date.now();
      }, true);
    }`);
});

after(async () => {
  await x?.close();
});

// Clicks at `p` and resolves with how long the click was held: from the click, or from the
// page's last key if that came later, to the click in the page.
async function timedClick(p) {
  const [sx, sy] = x.onScreen(p);
  await x.xdo("mousemove", "--sync", sx, sy);
  const seen = await app.eval("return window.__presses.length");
  const sent = Date.now();
  await x.xdo("click", 1);
  const arrived = await waitFor("the click in the page", () =>
    app.eval("return window.__presses[arguments[0]] ?? null", seen), { timeout: 20_000, interval: 20 });
  return arrived.at - Math.max(sent, arrived.lastKeyAt);
}

describe("keys before a click", { timeout: 300_000 }, () => {
  // The web view hands a key the page leaves unhandled back to the window, and the window's
  // keeper counted that second pass as one more key for the page: every click after such a key
  // (Shift, Escape, Return, a shortcut outside a field) waited the keeper's whole limit.
  test("regression: a click after a key the page left unhandled is not held for a key that never comes", async () => {
    const neutral = await x.middleOf("[data-testid=cue-list] .panel-title");
    await timedClick(neutral);
    const waits = {};
    for (const key of ["shift", "ctrl", "ctrl+a", "Escape", "Return", "Home", "space", "space"]) {
      await x.xdo("key", key);
      await sleep(300);
      waits[key] = await timedClick(neutral);
    }
    await store(`return useStore.getState()._transport.stop();`);
    const held = Object.entries(waits).filter(([, ms]) => ms > HELD_TOO_LONG_MS);
    assert.deepEqual(held, [], `clicks held: ${JSON.stringify(waits)}`);
  });

  test("regression: a click right after typing a name with capitals into a field goes on once the name is in", async () => {
    const id = await store(`return useStore.getState().addCue({ name: "" });`);
    await store(`useStore.getState().setSelectedCueIds([arguments[0]]);`, id);
    const name = await waitFor("the name field", () => x.middleOf("[data-testid=insp-name]").catch(() => null));
    await timedClick(name);
    await waitFor("the field's focus", () => app.eval(`return document.activeElement?.dataset.testid === "insp-name"`));
    await x.xdo("key", "ctrl+a");
    await x.xdo("type", "--delay", 30, "Show Q01 Look");
    await sleep(100);
    const wait = await timedClick(await x.middleOf("[data-testid=cue-list] .panel-title"));
    assert.equal(await store(`return useStore.getState().cues[arguments[0]].name;`, id), "Show Q01 Look");
    assert.ok(wait < HELD_TOO_LONG_MS, `the click came ${wait} ms after its press or the page's last key`);
  });

  // A dead key reaches the page as composition, not as a key press: counted as one, it held the
  // next click for the keeper's limit.
  test("regression: a dead key composed into a field is not waited for and its letter stays in the field", async () => {
    const id = await store(`return useStore.getState().addCue({ name: "caf" });`);
    await store(`useStore.getState().setSelectedCueIds([arguments[0]]);`, id);
    const name = await waitFor("the name field", () => x.middleOf("[data-testid=insp-name]").catch(() => null));
    await timedClick(name);
    await waitFor("the field's focus", () => app.eval(`return document.activeElement?.dataset.testid === "insp-name"`));
    await x.xdo("key", "End");
    await x.xdo("key", "--delay", 40, "dead_acute", "e");
    const wait = await timedClick(await x.middleOf("[data-testid=cue-list] .panel-title"));
    await waitFor("the composed letter", async () =>
      (await store(`return useStore.getState().cues[arguments[0]].name;`, id)) === "café", { timeout: 10_000 }).catch(() => {});
    assert.equal(await store(`return useStore.getState().cues[arguments[0]].name;`, id), "café");
    assert.ok(wait < HELD_TOO_LONG_MS, `the click came ${wait} ms after its press or the page's last key`);
  });

  // A key held down repeats: each repeat is a key press of its own for the page, and each is
  // counted, so a click right after the key is let go waits for the last repeat and no longer.
  test("a key held down until it repeats lands whole in the field before a click right after", async () => {
    const xset = (...args) => promisify(execFile)("xset", args, { env: { ...process.env, DISPLAY: process.env.DISPLAY } });
    const id = await store(`return useStore.getState().addCue({ name: "held" });`);
    await store(`useStore.getState().setSelectedCueIds([arguments[0]]);`, id);
    const name = await waitFor("the name field", () => x.middleOf("[data-testid=insp-name]").catch(() => null));
    await timedClick(name);
    await waitFor("the field's focus", () => app.eval(`return document.activeElement?.dataset.testid === "insp-name"`));
    await x.xdo("key", "ctrl+a");
    await app.eval(`window.__repeats = 0; window.addEventListener("keydown", (e) => { if (e.key === "x") window.__repeats += 1; }, true);`);
    await xset("r", "rate", "150", "40");
    await xset("r", "on");
    let wait;
    try {
      await x.xdo("keydown", "x");
      await sleep(700);
      await x.xdo("keyup", "x");
      wait = await timedClick(await x.middleOf("[data-testid=cue-list] .panel-title"));
    } finally {
      await xset("r", "off");
    }
    const repeats = await app.eval("return window.__repeats");
    assert.ok(repeats > 3, `the key repeated (${repeats} presses)`);
    assert.equal(await store(`return useStore.getState().cues[arguments[0]].name;`, id), "x".repeat(repeats));
    assert.ok(wait < HELD_TOO_LONG_MS, `the click came ${wait} ms after its press or the page's last key`);
  });

  // The operator's flow on a busy page: "+ Cue", the name field, Ctrl+A and a name, at once the
  // address field, Ctrl+A and an address, at once the next "+ Cue". Queued behind the keeper's
  // waits, keys went into the wrong control, Ctrl+A reached "+ Cue", and cues kept no address.
  test("regression: building cues fast on a busy page puts every name and address in its own cue", async () => {
    const cueIds = () => store(`return Object.keys(useStore.getState().cues);`);
    const before = new Set(await cueIds());
    const add = await x.middleOf("[data-testid=cue-add]");
    const typed = [];
    let fields = null;
    await app.eval(`window.__busy = setInterval(() => { const end = performance.now() + 40; while (performance.now() < end); }, 80);`);
    try {
      for (let i = 1; i <= 8; i += 1) {
        const [name, address] = [`Flow Q0${i} look`, `/composition/layers/${i}/clips/${i + 1}/connect`];
        typed.push({ name, address });
        await x.click(add);
        await sleep(80 + Math.floor(Math.random() * 70));
        // The inspector shows the new cue once the page has the click; the fields' places do not
        // move between cues, so they are looked up once.
        if (fields === null) {
          await waitFor("the new cue's inspector", () => app.eval(`return !!document.querySelector("[data-testid=insp-address]")`), { timeout: 30_000 });
          fields = { name: await x.middleOf("[data-testid=insp-name]"), address: await x.middleOf("[data-testid=insp-address]") };
        }
        await x.click(fields.name);
        await x.xdo("key", "ctrl+a");
        await x.xdo("type", "--delay", 30, name);
        await x.click(fields.address);
        await sleep(80 + Math.floor(Math.random() * 70));
        await x.xdo("key", "ctrl+a");
        await x.xdo("type", "--delay", 30, address);
      }
      await x.click(await x.middleOf("[data-testid=cue-list] .panel-title"));
      const made = async () => {
        const ids = (await cueIds()).filter((id) => !before.has(id));
        return store(`return arguments[0].map((id) => ({ name: useStore.getState().cues[id].name, address: useStore.getState().cues[id].oscAddress }));`, ids);
      };
      await waitFor("every cue typed", async () => JSON.stringify(await made()) === JSON.stringify(typed), { timeout: 60_000 }).catch(() => {});
      assert.deepEqual(await made(), typed);
    } finally {
      await app.eval(`clearInterval(window.__busy);`);
    }
  });
});
