// Frame times of the main page's timeline on Chromium (playwright-core), over folders of 2,000
// and 20,000 clips: while playing with the view following the playhead (the clock ticks at
// 30 fps through the back end's "timecode-tick" of a mock host), while scrolling and while
// zooming. Per case it prints the interval between animation frames (p50/p95/max; 60 frames
// per second is 16.7 ms) and the main-thread work of each frame (animation frame start to the
// first task after it), then the page's JavaScript heap and DOM node count.
//
//   (cd ui && npm run build) && node bench/timeline_frames.mjs [seconds per case, default 5]
import { launchChromium, serveDist } from '../ui/browser-tests/harness.mjs';

const SECONDS = Number(process.argv[2] ?? 5) || 5;
const SIZES = [2000, 20000];
const VIEWPORT = { width: 1600, height: 900 };

// The mock host: every command answers null; `window.__emit` fires back-end events.
function installHost() {
  const listeners = new Map();
  window.__emit = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  window.__orvTestHost = {
    label: 'main',
    invoke: () => Promise.resolve(null),
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
  };
}

/** Measures animation frames for `ms` while `step(i)` runs in every frame. Runs in the page. */
async function measure([ms, kind]) {
  const useStore = window.__ORVL__.useStore;
  const scroll = document.querySelector('[data-testid=timeline-scroll]');
  const s = useStore.getState();
  const intervals = [];
  const work = [];
  let ticker = 0;
  if (kind === 'play') {
    let frame = 3000;
    await s._transport.playFrom(s.activeFolderId, frame);
    ticker = setInterval(() => {
      frame += 1;
      window.__emit('timecode-tick', { total_frames: frame });
    }, 1000 / 30);
  }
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
  if (kind === 'scroll') scroll.scrollLeft = 20000;
  // Past the start of play: its one-time schedule push is not what is measured.
  await new Promise((ok) => setTimeout(ok, kind === 'play' ? 1500 : 300));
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
  if (ticker) {
    clearInterval(ticker);
    useStore.getState()._transport.stop();
  }
  return { intervals, work };
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1)))];
  return `p50 ${at(0.5).toFixed(1)}  p95 ${at(0.95).toFixed(1)}  max ${sorted.at(-1).toFixed(1)} ms (${values.length} frames)`;
}

// The page's clock is coarsened to 0.1 ms, so intervals of a steady 60 Hz read 16.5 to 16.8 ms;
// a frame that missed its vsync shows as 33 ms or more.
function missed(intervals) {
  return `, ${intervals.filter((ms) => ms > 25).length} missed`;
}

const server = await serveDist();
const browser = await launchChromium();
try {
  for (const size of SIZES) {
    const context = await browser.newContext({ viewport: VIEWPORT });
    const page = await context.newPage();
    await page.addInitScript(installHost);
    await page.goto(`${server.origin}/?debug`);
    await page.waitForSelector('[data-testid=timeline-content]');
    await page.evaluate((count) => {
      const useStore = window.__ORVL__.useStore;
      const s = useStore.getState();
      const lanes = s.folders.find((f) => f.id === s.activeFolderId).tracks.filter((t) => t.kind !== 'audio');
      const cues = Array.from({ length: 40 }, (_, i) => s.addCue({ name: `Cue ${i + 1}`, durationFrames: 10 + (i % 5) * 12 }));
      // Built in one write: 20,000 separate placements would each take an undo snapshot.
      const clips = { ...useStore.getState().clips };
      for (let i = 0; i < count; i += 1) {
        const cue = useStore.getState().cues[cues[i % cues.length]];
        const id = `b${i.toString(36).padStart(7, '0')}`;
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
    }, size);
    await page.waitForTimeout(1000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    console.log(`timeline over ${size} clips:`);
    for (const kind of ['play', 'scroll', 'zoom']) {
      await page.evaluate(() => window.__ORVL__.useStore.getState().setZoom(4));
      const { intervals, work } = await page.evaluate(measure, [SECONDS * 1000, kind]);
      const label = { play: 'playing, view following', scroll: 'scrolling', zoom: 'zooming' }[kind];
      console.log(`  ${label.padEnd(24)} frame interval ${stats(intervals)}${missed(intervals)}`);
      console.log(`  ${''.padEnd(24)} frame work     ${stats(work)}`);
    }
    await cdp.send('HeapProfiler.collectGarbage');
    const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    console.log(`  memory: JS heap ${(metrics.JSHeapUsedSize / 1e6).toFixed(1)} MB used, ${metrics.Nodes} DOM nodes`);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
