// Real X input to orvtime (xdotool, through the X server, GTK and WebKit as an operator's mouse
// and keyboard go), on a display of its own with a window manager, so that the window's title
// cannot meet those of the other files' windows. The page runs with its debug handle (its store
// and transport).
import { execFile } from "node:child_process";
import { promisify } from "node:util";

import { App, program, startManagedDisplay, waitFor } from "./harness.mjs";

const run = promisify(execFile);
const MAIN = "Untitled \u2014 Orvalis";

// Starts the display, the program and its page: { app, xdo, click, middleOf, store, close }.
// `binary` is the program to start (another build's, for a benchmark that compares two).
export async function startXInput({ binary = program("orvtime") } = {}) {
  const display = await startManagedDisplay();
  process.env.DISPLAY = display.display;
  const env = { ...process.env, DISPLAY: display.display };
  let app;
  try {
    app = await App.launch(binary);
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
  } catch (error) {
    await app?.close();
    await display.stop();
    throw error;
  }

  const windowOrigin = async () => {
    const { stdout } = await run("xwininfo", ["-name", MAIN], { env });
    const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)[1]);
    return { x: number("Absolute upper-left X"), y: number("Absolute upper-left Y") };
  };
  const origin = await waitFor("the main window", () => windowOrigin().catch(() => null));

  const xdo = (...args) => run("xdotool", args.map(String), { env });
  // The page point `p` on the screen: the window's own area begins with the page.
  const onScreen = (p) => [Math.round(origin.x + p.x), Math.round(origin.y + p.y)];

  return {
    app,
    xdo,
    onScreen,
    async click(p) {
      const [x, y] = onScreen(p);
      await xdo("mousemove", "--sync", x, y);
      await xdo("click", 1);
    },
    // The middle of the first element matching `selector`, in the page, brought into view first
    // (clear of the cue list's head, which stays on top of its list).
    middleOf: (selector) =>
      app.eval(
        `const element = document.querySelector(arguments[0]);
         element.scrollIntoView({ block: "center" });
         const r = element.getBoundingClientRect();
         return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
        selector,
      ),
    store: (body, ...args) => app.eval(`const useStore = window.__ORVL__.useStore; ${body}`, ...args),
    async close() {
      await app.close();
      await display.stop();
    },
  };
}
