// Frame times of the main page's timeline over folders of 2,000 and 20,000 clips: while playing
// with the view following the playhead, while scrolling and while zooming (twice). In Chromium
// (playwright-core on ui/dist, a mock host whose clock the page ticks at 30 fps) and in the real
// window (build/orvtime under an Xvfb of its own, driven by WebKitWebDriver, its back end's
// clock). Per case it prints the interval between animation frames (p50/p95/max; 60 frames per
// second is 16.7 ms) and the main-thread work of each frame (animation frame start to the first
// task after it), then the page's DOM node count (and JavaScript heap in Chromium). Last, per
// engine, the reference the engine sets for any page: plain boxes in an area of the timeline's
// size, on a page of nothing else, scrolled the same way.
//
//   (cd ui && npm run build) && node bench/timeline_frames.mjs [seconds per case, default 5]
//       [--engine chromium|window|both] [--build DIR] [--dist DIR]
import { parseArgs } from "node:util";
import { fillTimeline, openChromium, openWindow, startPlaying, stopPlaying } from "./page_show.mjs";
import { buildDir } from "../tests/window/harness.mjs";
import { DIST } from "../ui/browser-tests/harness.mjs";

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    engine: { type: "string", default: "both" },
    build: { type: "string", default: buildDir },
    dist: { type: "string", default: DIST },
  },
});
const SECONDS = Number(positionals[0] ?? 5) || 5;
const SIZES = [2000, 20000];
const ENGINES = options.engine === "both" ? ["chromium", "window"] : [options.engine];

/**
 * Measures animation frames for `ms` while the case's step runs in every frame. Runs in the page.
 * "plain" is the engine's own floor: the app hidden, an area at the timeline's place and size
 * holding a row of plain labelled boxes per lane, scrolled as "scroll" scrolls the timeline.
 */
async function measure(ms, kind) {
  const useStore = window.__ORVL__.useStore;
  const timeline = document.querySelector("[data-testid=timeline-scroll]");
  const box = timeline.getBoundingClientRect();
  const plainArea = () => {
    document.getElementById("root").style.display = "none";
    const page = document.createElement("div");
    page.style.cssText = "position:fixed;inset:0;background:#060608;font:600 13px sans-serif;color:#fff";
    const area = document.createElement("div");
    area.style.cssText = `position:absolute;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;overflow:hidden`;
    const content = document.createElement("div");
    content.style.cssText = "position:relative;width:40000px;height:100%";
    for (let i = 0; i < 2000; i += 1) {
      const clip = document.createElement("div");
      clip.style.cssText = `position:absolute;left:${(i >> 2) * 60}px;top:${(i & 3) * 56 + 2}px;width:56px;height:52px;`
        + "box-sizing:border-box;border:1px solid #7ad;border-radius:6px;background:#2a5d8a;padding:2px 6px;overflow:hidden";
      clip.textContent = `Cue ${i % 40}`;
      content.append(clip);
    }
    area.append(content);
    page.append(area);
    document.body.append(page);
    return area;
  };
  const scroll = kind === "plain" ? plainArea() : timeline;
  const intervals = [];
  const work = [];
  const channel = new MessageChannel();
  let frameStart = 0;
  channel.port1.onmessage = () => work.push(performance.now() - frameStart);
  const steps = {
    play: () => undefined,
    scroll: (i) => {
      // Back and forth over 6,000 px at 40 px a frame.
      scroll.scrollLeft = 20000 + (Math.floor(i / 150) % 2 === 0 ? (i % 150) * 40 : (150 - (i % 150)) * 40);
    },
    zoom: (i) => {
      const z = useStore.getState().zoom;
      useStore.getState().setZoom(Math.floor(i / 60) % 2 === 0 ? z * 1.03 : z / 1.03);
    },
  };
  steps.plain = steps.scroll;
  if (kind === "scroll" || kind === "plain") scroll.scrollLeft = 20000;
  await new Promise((ok) => setTimeout(ok, 300));
  await new Promise((done) => {
    const end = performance.now() + ms;
    let last = 0;
    let i = 0;
    const tick = (now) => {
      if (last) intervals.push(now - last);
      last = now;
      frameStart = performance.now();
      steps[kind](i++);
      channel.port2.postMessage(0);
      if (now < end) requestAnimationFrame(tick);
      else done();
    };
    requestAnimationFrame(tick);
  });
  return {
    intervals,
    work,
    nodes: document.getElementsByTagName("*").length,
    size: `${Math.round(box.width)} x ${Math.round(box.height)} px`,
  };
}

function setZoom(zoom) {
  window.__ORVL__.useStore.getState().setZoom(zoom);
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1)))];
  return `p50 ${at(0.5).toFixed(1)}  p95 ${at(0.95).toFixed(1)}  max ${sorted.at(-1).toFixed(1)} ms (${values.length} frames)`;
}

// Chromium coarsens the page's clock to 0.1 ms, WebKit to 1 ms: intervals of a steady 60 Hz
// read 16 to 17 ms; a frame that missed its vsync shows as 33 ms or more.
function missed(intervals) {
  return `, ${intervals.filter((ms) => ms > 25).length} missed`;
}

const TITLES = { chromium: "Chromium (headless, software)", window: "real window (WebKitGTK under Xvfb)" };
// Zooming is measured twice over the same zoom levels: the first pass meets every label size
// and the zoom's code for the first time in the page (glyphs, text shaping, compiled code), as
// the operator's first zoom after opening a show does; the second shows the steady cost.
const CASES = [
  { kind: "play", label: "playing, view following" },
  { kind: "scroll", label: "scrolling" },
  { kind: "zoom", label: "zooming, first pass" },
  { kind: "zoom", label: "zooming, again" },
];

for (const engine of ENGINES) {
  for (const size of SIZES) {
    const session = engine === "window" ? await openWindow(options.build) : await openChromium(options.dist);
    try {
      await session.run(fillTimeline, size);
      await new Promise((ok) => setTimeout(ok, 1000));
      console.log(`${TITLES[engine]}, timeline over ${size} clips:`);
      let nodes = 0;
      for (const { kind, label } of CASES) {
        await session.run(setZoom, 4);
        if (kind === "play") {
          await session.run(startPlaying, 3000);
          // Past the start of play: its one-time schedule push is not what is measured.
          await new Promise((ok) => setTimeout(ok, 1500));
        }
        const result = await session.run(measure, SECONDS * 1000, kind);
        if (kind === "play") await session.run(stopPlaying);
        nodes = result.nodes;
        console.log(`  ${label.padEnd(24)} frame interval ${stats(result.intervals)}${missed(result.intervals)}`);
        console.log(`  ${"".padEnd(24)} frame work     ${stats(result.work)}`);
      }
      let heap = "";
      if (engine === "chromium") {
        const cdp = await session.context.newCDPSession(session.page);
        await cdp.send("Performance.enable");
        await cdp.send("HeapProfiler.collectGarbage");
        const metrics = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
        heap = `JS heap ${(metrics.JSHeapUsedSize / 1e6).toFixed(1)} MB used, `;
      }
      console.log(`  memory: ${heap}${nodes} DOM nodes`);
    } finally {
      await session.close();
    }
  }
  const session = engine === "window" ? await openWindow(options.build) : await openChromium(options.dist);
  try {
    const plain = await session.run(measure, SECONDS * 1000, "plain");
    console.log(`${TITLES[engine]}, reference: plain boxes scrolled in an area of the timeline's size (${plain.size}):`);
    console.log(`  ${"scrolling".padEnd(24)} frame interval ${stats(plain.intervals)}${missed(plain.intervals)}`);
    console.log(`  ${"".padEnd(24)} frame work     ${stats(plain.work)}`);
  } finally {
    await session.close();
  }
}
