// The rounded corners of a dialog in the real window, at the two window sizes operators use
// most: past the rounded border the screen is what it is without the dialog's corner marks,
// nothing along the border or past it is white, and the marks run along the border in the
// accent colour. The LTC settings dialog is the one the fault was seen on. The program runs on
// an X display of its own without a window manager, so the window has no frame to allow for.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { App, program, sleep, startXvfb, waitFor } from "./harness.mjs";
import { differingShare, grabWindow } from "./image.mjs";
import { cornerFaults } from "../../ui/browser-tests/corners.mjs";

const run = promisify(execFile);
const TITLE = "Untitled \u2014 Orvalis";

async function windowId(title) {
  const { stdout } = await run("xwininfo", ["-name", title]);
  return /Window id: (0x[0-9a-f]+)/.exec(stdout)[1];
}

// A screenshot once the window has stopped changing: the same pixels over a second.
async function settledGrab(id) {
  let last = await grabWindow(id);
  let alike = 0;
  return waitFor("the window to settle", async () => {
    await sleep(250);
    const next = await grabWindow(id);
    const same = next.width === last.width && next.height === last.height && differingShare(last, next, 0) === 0;
    alike = same ? alike + 1 : 0;
    last = next;
    return alike >= 4 && next;
  }, { timeout: 20_000, interval: 0 });
}

const pixelsOf = (image) => (x, y) => {
  const at = (y * image.width + x) * 4;
  return [image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]];
};

let screen;
before(async () => {
  screen = await startXvfb("2000x1200x24");
  process.env.DISPLAY = screen.display;
});
after(() => screen?.stop());

describe("dialog corners in the real window", () => {
  let app;
  before(async () => {
    app = await App.launch(program("orvtime"));
    await app.eval(`localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);`);
    await waitFor("the debug handle", () => app.eval("return !!window.__ORVL__?.useStore").catch(() => false));
    await waitFor("the interface", () => app.eval("return !!document.querySelector('[data-testid=app]')"));
    await app.eval(`
      const style = document.createElement("style");
      style.textContent = "*, *::before, *::after { animation: none !important; transition: none !important; caret-color: transparent !important; }";
      document.head.append(style);`);
  });
  after(() => app?.close());

  // A white arc stood out at the LTC dialog's bottom-right corner (and top-left): the corner
  // marks took the text's colour, and their arc, cut down to the marks' size, ran outside the
  // rounded border.
  for (const size of [
    { width: 1280, height: 800 },
    { width: 1920, height: 1080 },
  ]) {
    test(`regression: no white arc at the LTC dialog's corners at ${size.width}x${size.height}`, async () => {
      await app.evalAsync("return await window.__orvHost.window.setSize(args[0], args[1]);", size.width, size.height);
      await waitFor("the window at its size", () =>
        app.eval("return innerWidth === arguments[0] && innerHeight === arguments[1];", size.width, size.height));
      await app.eval(`
        document.querySelector("[data-testid=menu-edit]").click();
        const item = [...document.querySelectorAll("[data-testid=menu-pop-edit] *")]
          .find((e) => e.children.length === 0 && e.textContent.trim() === "LTC / SMPTE Settings…");
        item.click();`);
      await waitFor("the dialog", () => app.eval("return !!document.querySelector('.ltc-settings')"));
      await app.evalAsync(`
        await document.fonts.ready;
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`);
      const { rect, radius, accent } = await app.eval(`
        const box = document.querySelector(".ltc-settings");
        const { x, y, width, height } = box.getBoundingClientRect();
        const hex = getComputedStyle(document.documentElement).getPropertyValue("--orange").trim();
        return {
          rect: { x, y, width, height },
          radius: parseFloat(getComputedStyle(box).borderBottomRightRadius),
          accent: [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)),
        };`);
      const id = await windowId(TITLE);
      const shown = pixelsOf(await settledGrab(id));
      await app.eval(`
        const style = document.createElement("style");
        style.id = "no-marks";
        style.textContent = ".ltc-settings::before, .ltc-settings::after { display: none !important; }";
        document.head.append(style);`);
      const bare = pixelsOf(await settledGrab(id));
      await app.eval(`document.getElementById("no-marks").remove();
        document.querySelector("[data-testid=ltc-cancel]").click();`);
      for (const which of ["top-left", "bottom-right"]) {
        assert.deepEqual(cornerFaults(shown, bare, which, rect, radius, accent).slice(0, 5), [], which);
      }
    });
  }
});
