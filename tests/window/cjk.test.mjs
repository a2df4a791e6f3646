// Japanese, Korean and Chinese in the real window: WebKit must reach real CJK glyphs through the
// page's font list (Debian's fonts-noto-cjk), never missing-glyph boxes; golden X screenshots of
// the main window in each of the four languages; and the back end's own quit dialog, shown when
// the page does not answer a close, in the Japanese texts the page handed over. The program runs
// on an X display of its own, so that its windows, titled in those languages, are the only ones
// there (and a display without a window manager adds no frame to the screenshots).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { App, program, sleep, startXvfb, waitFor, xClose } from "./harness.mjs";
import { differingShare, expectGolden, grabWindow } from "./image.mjs";
import { drawnAsBoxes, latinOnlyFontconfig, MEASURE_SCRIPT, SAMPLES } from "../../ui/browser-tests/glyphs.mjs";

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));

const SIZE = { width: 1280, height: 800 };

// The top-level windows of the display: [{id, title, width, height, viewable}]. Titles are
// read from _NET_WM_NAME in UTF-8 (WM_NAME cannot hold these scripts).
async function topWindows() {
  const { stdout } = await run("xwininfo", ["-root", "-children"]);
  const windows = [];
  for (const [, id] of stdout.matchAll(/^\s+(0x[0-9a-f]+)/gm)) {
    try {
      const { stdout: info } = await run("xwininfo", ["-id", id]);
      const { stdout: name } = await run("xprop", ["-id", id, "_NET_WM_NAME"], {
        env: { ...process.env, LC_ALL: "C.UTF-8" },
      });
      const title = /= "(.*)"$/m.exec(name)?.[1].replace(/\\(.)/g, "$1") ?? null;
      const number = (label) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(info)[1]);
      windows.push({ id, title, width: number("Width"), height: number("Height"), viewable: /IsViewable/.test(info) });
    } catch {
      // gone meanwhile
    }
  }
  return windows;
}

const windowTitled = async (title) => (await topWindows()).find((w) => w.title === title && w.viewable);

// A screenshot of the window once the page (when `app` is given) has drawn its frames and the
// window has stopped changing: the same pixels over a whole second. WebKit paints a fresh
// layout in steps, and under load a step can take a while.
async function settledGrab(app, id) {
  await app?.evalAsync(`
    await document.fonts.ready;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`);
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

// Turns the page's decorative animations and transitions off, so that two screenshots agree.
const STILL = `
  const style = document.createElement("style");
  style.textContent = "*, *::before, *::after { animation: none !important; transition: none !important; caret-color: transparent !important; }";
  document.head.append(style);`;

// A second folder and four cues on three lanes of the first, none selected.
const SEED = `
  const useStore = window.__ORVL__.useStore;
  const s = useStore.getState();
  const first = s.activeFolderId;
  s.addFolder("Encore");
  useStore.getState().setActiveFolder(first);
  const lanes = useStore.getState().folders.find((f) => f.id === first).tracks;
  for (const [name, lane, start, length, color] of [
    ["Intro", 0, 0, 90, "#3aa876"],
    ["Strobe", 1, 45, 40, "#e0475b"],
    ["Wash", 2, 120, 300, "#5b6cff"],
    ["Outro", 0, 600, 150, "#d9a13b"],
  ]) {
    const cueId = useStore.getState().addCue({ name, durationFrames: length, color });
    useStore.getState().placeClip(cueId, lanes[lane].id, start);
  }
  useStore.getState().selectClip(null);`;

// Starts orvtime with the debug handle on, the main window at SIZE, a small show and no motion.
async function launch(options = {}) {
  const app = await App.launch(program("orvtime"), options);
  await app.eval(`localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);`);
  // A script run while the page reloads can fail: that counts as not there yet.
  await waitFor("the debug handle", () => app.eval("return !!window.__ORVL__?.i18n").catch(() => false));
  await waitFor("the interface", () => app.eval("return !!document.querySelector('[data-testid=app]')"));
  await app.evalAsync(`await document.fonts.ready;`);
  return app;
}

let screen;
before(async () => {
  screen = await startXvfb("1600x1000x24");
  process.env.DISPLAY = screen.display;
});
after(() => screen?.stop());

describe("CJK in the real window", () => {
  let app;
  let main;
  before(async () => {
    app = await launch({ accessible: true });
    assert.deepEqual(
      await app.evalAsync("return await window.__orvHost.window.setSize(args[0], args[1]);", SIZE.width, SIZE.height),
      { value: null });
    main = await waitFor("the main window at its size", async () =>
      (await topWindows()).find((w) => w.viewable && w.width === SIZE.width && w.height === SIZE.height));
    await app.eval(STILL);
    await app.eval(SEED);
  });
  after(() => app?.close());

  for (const lang of Object.keys(SAMPLES)) {
    test(`draws ${lang} with real glyphs and matches the golden screenshot`, async () => {
      await app.eval("window.__ORVL__.i18n.setLang(arguments[0]);", lang);
      assert.equal(await app.eval("return document.documentElement.lang;"), lang);
      await app.evalAsync("await document.fonts.ready;");
      const widths = await app.eval(MEASURE_SCRIPT, SAMPLES[lang]);
      assert.ok(
        !drawnAsBoxes(widths),
        `"${SAMPLES[lang]}" is drawn as missing-glyph boxes (${JSON.stringify(widths)}): ` +
          "is fonts-noto-cjk installed (scripts/setup.sh)?",
      );
      // The window's title names the untitled show in the language too.
      const title = await app.eval("return document.title;");
      await waitFor("the translated title", () => windowTitled(title));
      expectGolden(`cjk-window-${lang}.png`, await settledGrab(app, main.id));
      assert.deepEqual(await app.eval("return window.__ORVL__.i18n.missingKeys();"), []);
    });
  }

  test("the native quit dialog speaks Japanese when the page does not answer", async () => {
    // The page sends the native texts on every change of language; wait for the Japanese ones.
    await app.countUiStrings();
    await app.eval("window.__ORVL__.i18n.setLang('ja');");
    await waitFor("the Japanese native texts", async () => (await app.uiStringsSent()) > 0);
    const texts = await app.eval(`
      const t = window.__ORVL__.i18n.t;
      return { title: t("native.unresponsiveTitle"), message: t("native.unresponsiveMessage"),
        quit: t("native.quitNow"), cancel: t("native.cancel"), main: document.title };`);
    assert.match(texts.title + texts.message + texts.quit + texts.cancel, /[\u3040-\u30ff\u4e00-\u9fff]/);
    await waitFor("the Japanese main title", () => windowTitled(texts.main));

    // A page too busy to answer "quit-requested"; it starts a little later, so that the driver
    // has its answer first.
    await app.eval("setTimeout(() => { const end = Date.now() + 8000; while (Date.now() < end); }, 300);");
    await sleep(600);
    await xClose(texts.main);
    const dialog = await waitFor("the native dialog", () => windowTitled(texts.title), { timeout: 10_000 });
    expectGolden("cjk-quit-dialog-ja.png", await settledGrab(null, dialog.id));

    const { stdout, stderr } = await run("/usr/bin/python3", [join(here, "atspi_texts.py"), "orvtime", "alert"], {
      timeout: 20_000,
    });
    const shown = JSON.parse(stdout);
    assert.notEqual(shown, null, `the dialog in the accessibility tree, which holds ${stderr}`);
    // GTK gives the message's paragraphs as they were handed over, and the buttons their labels.
    assert.ok(shown.labels.includes(texts.message), `labels: ${JSON.stringify(shown.labels)}`);
    assert.deepEqual([...shown.buttons].sort(), [texts.cancel, texts.quit].sort());
  });
});

// The check above has to be able to fail: with a fontconfig that knows only DejaVu (no CJK face
// and nothing else to fall back to), every sample must count as boxes.
describe("the missing-glyph check without CJK fonts", () => {
  const fontconfig = latinOnlyFontconfig();
  let app;
  before(async () => {
    app = await launch({ env: { FONTCONFIG_FILE: fontconfig.file } });
  });
  after(async () => {
    await app?.close();
    fontconfig.remove();
  });

  test("counts every sample as boxes", async () => {
    for (const [lang, sample] of Object.entries(SAMPLES)) {
      await app.eval("window.__ORVL__.i18n.setLang(arguments[0]);", lang);
      const widths = await app.eval(MEASURE_SCRIPT, sample);
      assert.ok(drawnAsBoxes(widths), `${lang} without CJK fonts: ${JSON.stringify(widths)}`);
    }
  });
});
