// What the window benchmarks share: the same page in both engines. In Chromium the main page
// runs from ui/dist with a mock host whose clock ticks come from the page itself; in the real
// window (build/orvtime under its own Xvfb, driven by WebKitWebDriver) it runs on the real back
// end. Either way a show of many clips is put into the store in one write, and played.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { App, buildDir, startXvfb, waitFor } from "../tests/window/harness.mjs";
import { launchChromium, serveDist } from "../ui/browser-tests/harness.mjs";

// The main window's size (and so the real window's page); Chromium gets the same viewport.
export const VIEWPORT = { width: 1600, height: 1000 };

// Installed before any page script in Chromium: every command answers null, `window.__emit`
// fires back-end events.
export function installMockHost() {
  const listeners = new Map();
  window.__emit = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  window.__orvTestHost = {
    label: "main",
    invoke: () => Promise.resolve(null),
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
  };
}

// Runs in the page: `count` clips of 40 cues over the active folder's cue lanes, in one write
// (as many separate placements would each take an undo snapshot).
export function fillTimeline(count) {
  const useStore = window.__ORVL__.useStore;
  const s = useStore.getState();
  const lanes = s.folders.find((f) => f.id === s.activeFolderId).tracks.filter((t) => t.kind !== "audio");
  const cues = Array.from({ length: 40 }, (_, i) => s.addCue({ name: `Cue ${i + 1}`, durationFrames: 10 + (i % 5) * 12 }));
  const clips = { ...useStore.getState().clips };
  for (let i = 0; i < count; i += 1) {
    const cue = useStore.getState().cues[cues[i % cues.length]];
    const id = `b${i.toString(36).padStart(7, "0")}`;
    clips[id] = {
      id,
      cueId: cue.id,
      folderId: s.activeFolderId,
      track: lanes[i % lanes.length].id,
      startFrame: Math.floor(i / lanes.length) * 15,
      durationFrames: cue.durationFrames,
      color: cue.color,
      name: cue.name,
      isMusic: false,
      musicId: null,
      audioUrl: null,
      audioData: null,
      audioMime: null,
      peaks: null,
      audioDuration: null,
    };
  }
  useStore.setState({ clips, selectedClipId: null, selectedClipIds: [] });
}

// Runs in the page: plays the active folder from `frame`. Under the mock host the page ticks
// the clock itself at 30 fps, as the back end's "timecode-tick" does; returns nothing.
export async function startPlaying(frame) {
  const s = window.__ORVL__.useStore.getState();
  await s._transport.playFrom(s.activeFolderId, frame);
  if (window.__emit) {
    let at = frame;
    window.__benchTicker = setInterval(() => {
      at += 1;
      window.__emit("timecode-tick", { total_frames: at });
    }, 1000 / 30);
  }
}

export async function stopPlaying() {
  clearInterval(window.__benchTicker);
  await window.__ORVL__.useStore.getState()._transport.stop();
}

// ------------------------------------------------------------------------------ processes

const CLOCK_TICKS = 100; // USER_HZ on Linux

function procStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null;
  }
}

// `root` and every process below it.
export function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = procStat(Number(entry));
    if (!stat) continue;
    if (!children.has(stat.ppid)) children.set(stat.ppid, []);
    children.get(stat.ppid).push(Number(entry));
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]) ?? []));
  return tree;
}

// CPU time (user + system, all threads) of each process, in clock ticks.
export function cpuTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    const stat = procStat(pid);
    if (stat) ticks.set(pid, stat.ticks);
  }
  return ticks;
}

// The CPU each process used between two samples taken `seconds` apart, in % of one core; a
// process that started in between counts from zero.
export function cpuPercent(before, after, seconds) {
  const used = new Map();
  for (const [pid, ticks] of after) used.set(pid, ((ticks - (before.get(pid) ?? 0)) / CLOCK_TICKS / seconds) * 100);
  return used;
}

// A process's arguments; Chromium rewrites its helpers' into one string, so blanks split too.
export function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/).filter(Boolean);
  } catch {
    return [];
  }
}

// ------------------------------------------------------------------------------ engines

// The page in headless Chromium: { page, pids(), close() }. `dist` is a built ui/dist.
export async function openChromium(dist) {
  const server = await serveDist(dist);
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: VIEWPORT });
  const page = await context.newPage();
  await page.addInitScript(installMockHost);
  await page.goto(`${server.origin}/?debug`);
  await page.waitForSelector("[data-testid=timeline-content]");
  // playwright-core starts the browser as a child of this process, and nothing else is.
  const browserPids = () => processTree(process.pid).filter((pid) => pid !== process.pid);
  return {
    page,
    context,
    // A function of the page run with its arguments, awaited there (as in the real window).
    run: (fn, ...args) => page.evaluate(`(${fn.toString()})(...${JSON.stringify(args)})`),
    pids: browserPids,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// The real window on an X display of its own: { app, xvfbPid, pids(), run(), close() }.
// `build` holds orvtime; `env` adds to the program's environment.
export async function openWindow(build = buildDir, env = {}) {
  const screen = await startXvfb();
  const savedDisplay = process.env.DISPLAY;
  process.env.DISPLAY = screen.display;
  let app = null;
  try {
    app = await App.launch(join(build, "orvtime"), { env });
    // The debug handle is the store's way in; asking for it is a stored flag and a reload.
    await app.eval('localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);');
    await waitFor(
      "the page's debug handle",
      () => app.eval("return !!(window.__ORVL__?.useStore?.getState()._transport && document.querySelector('[data-testid=timeline-content]'))").catch(() => false),
      { timeout: 60_000, interval: 200 },
    );
  } catch (error) {
    await app?.close();
    await screen.stop();
    throw error;
  } finally {
    process.env.DISPLAY = savedDisplay;
    if (savedDisplay === undefined) delete process.env.DISPLAY;
  }
  return {
    app,
    xvfbPid: screen.pid,
    display: screen.display,
    // A function of the page run with its arguments, awaited there.
    async run(fn, ...args) {
      const { value, error } = await app.evalAsync(`return await (${fn.toString()})(...args);`, ...args);
      if (error) throw new Error(error);
      return value;
    },
    pids: () => processTree(app.pid),
    async close() {
      await app.close();
      await screen.stop();
    },
  };
}

// "orvtime", "WebKitWebProcess", ... for a process of the window; Chromium's processes by
// their --type (and the utility processes' service).
export function processLabel(pid) {
  const args = commandLine(pid);
  const name = (args[0] ?? "?").split("/").pop();
  const type = args.find((arg) => arg.startsWith("--type="))?.slice(7);
  if (!type) return name;
  const service = args.find((arg) => arg.startsWith("--utility-sub-type="))?.split("=")[1].split(".")[0];
  return service ? `${type} (${service})` : type;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
