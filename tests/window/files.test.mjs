// Show files in the real window: a start with an option the program does not know still opens
// the show it names; a damaged show is reported as damaged and stays in Open Recent, a file of
// JSON that is no show as not a valid project, a show that is gone as unreadable and leaves it; and the page's debug handle, asked for, carries the
// OSC network, the OSC queries, the playhead's smoothing and the back end's song player.
import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { App, makeHome, program, waitFor } from "./harness.mjs";

const APP_ID = "com.kestrova.timecode";
const SHOWN = "Good Show \u2014 Orvalis";

describe("show files in the window", { timeout: 240_000 }, () => {
  const home = makeHome();
  const show = join(home, "Good Show.orvl");
  let app;

  before(async () => {
    writeFileSync(show, JSON.stringify({ __format: "orvalis-project" }));
    app = await App.launch(program("orvtime"), { home, args: ["--no-such-option", show] });
  });

  after(async () => {
    await app?.close();
  });

  const title = () => app.eval("return document.title");
  const dialog = () =>
    app.eval(`
      const box = document.querySelector("[data-testid=dialog]");
      if (!box) return null;
      return {
        title: box.querySelector("[data-testid=dialog-title]")?.textContent ?? "",
        message: box.querySelector("[data-testid=dialog-message]")?.textContent ?? "",
      };`);
  const closeDialog = async () => {
    await app.eval('document.querySelector("[data-testid=dialog-ok]").click();');
    await waitFor("no dialog", async () => (await dialog()) === null);
  };

  // The paths File > Open Recent lists, from the menu the operator opens.
  async function recentInMenu() {
    await app.eval('document.querySelector("[data-testid=menu-file]").click();');
    await waitFor("the File menu", () => app.eval('return !!document.querySelector("[data-testid=menu-pop-file]")'));
    const paths = await app.eval(
      'return [...document.querySelectorAll("[data-testid=menu-recent]")].map((item) => item.title);');
    await app.eval('document.querySelector("[data-testid=menu-file]").click();');
    await waitFor("the File menu closed", () => app.eval('return !document.querySelector("[data-testid=menu-pop-file]")'));
    return paths;
  }

  async function openRecent(path) {
    await app.eval('document.querySelector("[data-testid=menu-file]").click();');
    await waitFor("the recent entry", () =>
      app.eval(
        `const item = [...document.querySelectorAll("[data-testid=menu-recent]")].find((i) => i.title === arguments[0]);
         item?.click();
         return !!item;`,
        path));
  }

  test("an unknown option is passed over: the show it names opens and the log names the option", async () => {
    await waitFor("the show", async () => (await title()) === SHOWN, { timeout: 60_000 });
    const log = join(home, "state", APP_ID, "orvtime.log");
    await waitFor("the log line", () =>
      /orvtime: unknown option --no-such-option passed over/.test(readFileSync(log, "utf8")));
    assert.deepEqual(await recentInMenu(), [show]);
  });

  // The reader refuses damage in the same pass that reads the file; read as a failure to read,
  // the operator was told "Could not open the file" and the show dropped out of Open Recent.
  test("regression: a damaged show gives the Damaged file dialog and stays in Open Recent", async () => {
    writeFileSync(show, '{"__format":"orvalis-project","folders":[');
    await openRecent(show);
    const shown = await waitFor("the dialog", dialog, { timeout: 30_000 });
    assert.equal(shown.title, "Damaged file");
    assert.equal(
      shown.message,
      `The file ${show} is damaged and cannot be read as a project:\n` +
        "read failed: not a project file: it ends inside an object or array at byte 41");
    await closeDialog();
    assert.deepEqual(await recentInMenu(), [show]);
    assert.equal(await title(), SHOWN);
  });

  // JSON of another shape than a show's was refused in the words of a damaged file.
  test("regression: a show file holding a JSON list gives the Not a valid project file dialog", async () => {
    writeFileSync(show, "[1,2]");
    await openRecent(show);
    const shown = await waitFor("the dialog", dialog, { timeout: 30_000 });
    assert.equal(shown.title, "Not a valid project file");
    assert.equal(shown.message, `${show}\n\nread failed: not a valid project file: it is an array, not an object`);
    await closeDialog();
    assert.deepEqual(await recentInMenu(), [show]);
    assert.equal(await title(), SHOWN);
  });

  test("a show that is gone cannot be opened and leaves Open Recent", async () => {
    rmSync(show);
    await openRecent(show);
    const shown = await waitFor("the dialog", dialog, { timeout: 30_000 });
    assert.equal(shown.title, "Could not open the file");
    assert.equal(shown.message, `${show}\n\nread failed: No such file or directory`);
    await closeDialog();
    assert.deepEqual(await recentInMenu(), []);
    assert.equal(await title(), SHOWN);
  });

  test("the debug handle carries oscNet, oscWait, smooth and the song player's music", async () => {
    await app.eval('localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);');
    // A script run while the page reloads can fail: that counts as not there yet. The back
    // end's player puts its member on once the bridge has answered.
    await waitFor(
      "the debug handle",
      () => app.eval("return typeof window.__ORVL__?.music === 'function'").catch(() => false),
      { timeout: 60_000 });
    const members = await app.eval(`
      const h = window.__ORVL__;
      return {
        oscNet: typeof h.oscNet?.findResolume,
        useOscNet: typeof h.oscNet?.useOscNet?.getState,
        oscWait: typeof h.oscWait?.queryOsc,
        smooth: h.smooth === h.useStore.getState()._ltcDrive() && "smoothedLtcFrame" in h.smooth,
      };`);
    assert.deepEqual(members, { oscNet: "function", useOscNet: "function", oscWait: "function", smooth: true });
    const { value, error } = await app.evalAsync("return await window.__ORVL__.music();");
    assert.equal(error, undefined, error);
    assert.ok(Array.isArray(value.songs) && typeof value.clock === "object", JSON.stringify(value));
  });
});
