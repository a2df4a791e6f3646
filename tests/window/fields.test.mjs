// An operator editing cues during a show, with real X input: names and OSC addresses typed into
// the inspector with the next field clicked a moment after the last key, at rest and while the
// show plays; and Space on a focused list, button or checkbox, which plays and pauses the show.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { sleep, waitFor } from "./harness.mjs";
import { startXInput } from "./xinput.mjs";

let x;

before(async () => {
  x = await startXInput();
});

after(async () => {
  await x?.close();
});

const state = () =>
  x.store(`
    const s = useStore.getState();
    return {
      cues: Object.keys(s.cues).length,
      scissors: s.scissorMode,
      mode: s.transportMode,
      frame: s.currentFrame,
      focused: document.activeElement?.dataset?.testid ?? document.activeElement?.tagName ?? null,
    };`);

const transport = (operation) =>
  x.app.evalAsync(`await window.__ORVL__.useStore.getState()._transport[args[0]](); return true;`, operation);

// Until the clock runs (its frame moves on) or stands, as `playing` says.
async function clockIs(playing) {
  await waitFor(playing ? "the clock to run" : "the clock to stop", async () => {
    const first = await state();
    if ((first.mode === "playing") !== playing) return false;
    await sleep(300);
    const then = await state();
    return (then.frame > first.frame) === playing && (then.mode === "playing") === playing;
  }, { timeout: 30_000 });
}

// The newest cue once the inspector shows it, and where its fields and "+ Cue" are on the page.
async function inspected(known) {
  const id = await waitFor("the new cue in the inspector", () =>
    x.store(`
      const id = useStore.getState().selectedCueId;
      const form = document.querySelector("[data-testid=inspector-cue]");
      return id && !arguments[0].includes(id) && form?.dataset.cueId === id ? id : null;`, known),
    { timeout: 30_000 });
  return {
    id,
    name: await x.middleOf("[data-testid=insp-name]"),
    address: await x.middleOf("[data-testid=insp-address]"),
    add: await x.middleOf("[data-testid=cue-add]"),
  };
}

// Adds `count` cues with "+ Cue" and types each one's name and OSC address (ending with Return,
// as an operator leaves a field), clicking the next field or "+ Cue" 80-150 ms after the last key
// with nothing in between. Returns what was typed and what each cue holds.
async function typeCues(count, label) {
  const known = await x.store(`return Object.keys(useStore.getState().cues);`);
  const typed = [];
  await x.click(await x.middleOf("[data-testid=cue-add]"));
  for (let i = 0; i < count; i += 1) {
    const cue = await inspected(known);
    known.push(cue.id);
    const gap = [80, 100, 120, 150][i % 4];
    const name = `S1 Q${i + 10} ${label} look v${i}`;
    const address = `/composition/layers/${(i % 3) + 1}/clips/${i + 2}/connect`;
    typed.push({ id: cue.id, name, address });
    // A new cue is named "New Cue": the typed name replaces it.
    await x.click(cue.name);
    await x.xdo("key", "ctrl+a");
    await x.xdo("type", "--delay", 30, name);
    await sleep(gap);
    await x.click(cue.address);
    await x.xdo("type", "--delay", 30, address);
    await x.xdo("key", "Return");
    await sleep(gap);
    // The next cue, or for the last one the cue list's title.
    await x.click(i + 1 < count ? cue.add : await x.middleOf("[data-testid=cue-list] .panel-title"));
  }
  const held = () =>
    x.store(`
      const cues = useStore.getState().cues;
      return arguments[0].map(({ id }) => ({ id, name: cues[id]?.name, address: cues[id]?.oscAddress }));`, typed);
  const want = typed.map(({ id, name, address }) => ({ id, name, address }));
  // Keys queued behind a busy page are still coming in: wait for them, not for a fixed time.
  await waitFor("every field typed", async () => JSON.stringify(await held()) === JSON.stringify(want), { timeout: 30_000 })
    .catch(() => {});
  return { want, got: await held() };
}

function lostFields({ want, got }) {
  const lost = [];
  want.forEach((cue, i) => {
    if (got[i].name !== cue.name) lost.push(`name "${cue.name}" -> "${got[i].name}"`);
    if (got[i].address !== cue.address) lost.push(`address "${cue.address}" -> "${got[i].address}"`);
  });
  return lost;
}

describe("an operator editing during a show", { timeout: 600_000 }, () => {
  // The keys typed into one field right before a click on the next arrived after the press
  // (a web view queues keys and mouse input apart): names lost their last characters at rest;
  // while the show played the addresses went nowhere and their keys became shortcuts ("c" the
  // scissors, Return a press of "+ Cue").
  for (const playing of [false, true]) {
    test(`every key typed lands in its field, the next field clicked at once, ${playing ? "the show playing" : "at rest"}`, async () => {
      const count = 13;
      if (playing) await transport("playSmart");
      await clockIs(playing);
      const start = await state();
      const result = await typeCues(count, playing ? "playing" : "rest");
      const end = await state();
      const lost = lostFields(result);
      assert.deepEqual(lost, [], `${lost.length} of ${2 * count} fields lost what was typed`);
      assert.equal(end.scissors, start.scissors, "no typed key switched the tool");
      assert.equal(end.cues, start.cues + count, "no typed key added or removed a cue");
      assert.equal(end.mode, start.mode, "no typed key played or paused the show");
      if (playing) await transport("pause");
      await clockIs(false);
    });
  }

  // Space on the focused "SEND TO OSC OUT" list opened its menu: the show did not start and the
  // next click only closed the menu. Space is the play key wherever no text is typed.
  test("Space on a focused list, button or checkbox plays or pauses the show and the next click counts", async () => {
    await transport("pause");
    await clockIs(false);
    const known = await x.store(`return Object.keys(useStore.getState().cues);`);
    await x.click(await x.middleOf("[data-testid=cue-add]"));
    let cue = await inspected(known);
    known.push(cue.id);
    const steps = [
      ["list", "insp-out"],
      ["button", "insp-delete"],
      ["checkbox", "insp-enabled"],
      ["list", "insp-out"],
      ["button", "insp-delete"],
      ["checkbox", "insp-enabled"],
    ];
    // What a press of the list, the button or the checkbox would have changed.
    const held = (id) =>
      x.store(`
        const cue = useStore.getState().cues[arguments[0]];
        return cue ? { enabled: cue.enabled !== false, out: cue.oscOutId ?? null } : null;`, id);
    const seen = [];
    let playing = false;
    for (const [kind, testid] of steps) {
      const before = await held(cue.id);
      if (kind === "list") {
        // As the operator gets there: Tab from the address just typed.
        await x.click(cue.address);
        await waitFor("the address field's focus", async () => (await state()).focused === "insp-address");
        await x.xdo("key", "ctrl+a");
        await x.xdo("type", "--delay", 30, "/composition/layers/1/clips/1/connect");
        await waitFor("the address typed", () =>
          x.store(`return useStore.getState().cues[arguments[0]].oscAddress === "/composition/layers/1/clips/1/connect";`, cue.id),
          { timeout: 30_000 });
        await x.xdo("key", "Tab");
      } else {
        await x.app.eval(`document.querySelector(arguments[0]).focus();`, `[data-testid=${testid}]`);
      }
      await waitFor(`the ${kind}'s focus`, async () => (await state()).focused === testid);
      const cues = (await state()).cues;
      await x.xdo("key", "space");
      playing = !playing;
      await clockIs(playing);
      // A menu left open would take the next click for itself.
      await sleep(300);
      await x.click(cue.add);
      cue = await inspected(known);
      known.push(cue.id);
      const after = await held(known.at(-2));
      seen.push({ kind, playing, cueAdded: (await state()).cues === cues + 1, untouched: JSON.stringify(after) === JSON.stringify(before) });
    }
    assert.deepEqual(seen, steps.map(([kind], i) => ({ kind, playing: i % 2 === 0, cueAdded: true, untouched: true })));
  });
});
