// Round trip of a small command through the GTK host, measured inside the page: 1,000 calls
// of "echo" on orvtime-layer-test, one after the other, timed with performance.now().
//
//   ORV_BUILD_DIR=build xvfb-run -a dbus-run-session -- node bench/window_roundtrip.mjs
import { App, program } from "../tests/window/harness.mjs";

const CALLS = 1000;
const WARM_UP = 50;
// WebKit coarsens performance.now() to whole milliseconds, finer than one call takes: so the
// calls are timed in groups, and the median is that of the group means.
const GROUP = 20;

const app = await App.launch(program("orvtime-layer-test"));
try {
  const { value, error } = await app.evalAsync(`
    for (let i = 0; i < ${WARM_UP}; i++) await window.__orvHost.invoke("echo", { i });
    const groups = [];
    const start = performance.now();
    for (let g = 0; g < ${CALLS / GROUP}; g++) {
      const groupStart = performance.now();
      for (let i = 0; i < ${GROUP}; i++) await window.__orvHost.invoke("echo", { i });
      groups.push((performance.now() - groupStart) / ${GROUP});
    }
    return { total: performance.now() - start, groups };
  `);
  if (error) throw new Error(error);
  const sorted = [...value.groups].sort((a, b) => a - b);
  const median = (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
  console.log(`window round trip of "echo" over ${CALLS} calls:`);
  console.log(`  mean ${(value.total / CALLS).toFixed(3)} ms, median ${median.toFixed(3)} ms ` +
              `(per call, groups of ${GROUP}), slowest group ${sorted.at(-1).toFixed(3)} ms`);
} finally {
  await app.close();
}
