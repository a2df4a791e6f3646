// A page hook that counts what is drawn while nothing changes: animation frame callbacks,
// drawing calls on canvases, changes of the document and running CSS animations. Shared by the
// browser test (Chromium) and the window test (the real window), so both judge rest the same
// way. The functions run in the page; pass them as they are to page.evaluate or as source text.

/** Installs the counters (once); animation frames requested before it are counted from their next request. */
export function installRestProbe() {
  if (window.__restProbe) return;
  const probe = { frames: [], draws: [], mutations: [] };
  window.__restProbe = probe;
  const where = () => (new Error().stack ?? '').split('\n').slice(2, 4).map((line) => line.trim()).join(' < ');
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    const from = where();
    return request((time) => {
      probe.frames.push(from);
      callback(time);
    });
  };
  const describe = (node) => {
    const element = node?.nodeType === 1 ? node : node?.parentElement;
    if (!element) return String(node?.nodeName);
    const id = element.getAttribute('data-testid');
    const classes = typeof element.className === 'string' ? element.className : '';
    return `${element.localName}${id ? `[${id}]` : ''}${classes ? `.${classes.split(' ').join('.')}` : ''}`;
  };
  const drawing = ['clearRect', 'fillRect', 'strokeRect', 'fillText', 'strokeText', 'fill', 'stroke', 'drawImage', 'putImageData'];
  for (const name of drawing) {
    const original = CanvasRenderingContext2D.prototype[name];
    CanvasRenderingContext2D.prototype[name] = function (...args) {
      probe.draws.push(`${name} on ${describe(this.canvas)}`);
      return original.apply(this, args);
    };
  }
  new MutationObserver((records) => {
    for (const record of records) probe.mutations.push(`${record.type}${record.attributeName ? ` ${record.attributeName}` : ''} of ${describe(record.target)}`);
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}

/** What was counted since the last read (which starts afresh), with the animations running now. */
export function readRestProbe() {
  const probe = window.__restProbe;
  const seen = { frames: probe.frames, draws: probe.draws, mutations: probe.mutations };
  probe.frames = [];
  probe.draws = [];
  probe.mutations = [];
  const animations = document
    .getAnimations()
    .filter((animation) => animation.playState === 'running')
    .map((animation) => `${animation.animationName ?? animation.constructor.name} on ${animation.effect?.target?.className ?? '?'}`);
  return { ...seen, animations };
}

/** The counts of a read as one line per kind, most frequent first, for a failure message. */
export function restSummary(seen) {
  const lines = [];
  for (const [kind, list] of Object.entries(seen)) {
    if (list.length === 0) continue;
    const counts = new Map();
    for (const item of list) counts.set(item, (counts.get(item) ?? 0) + 1);
    const top = [...counts].sort((a, b) => b[1] - a[1]).slice(0, 5);
    lines.push(`${list.length} ${kind}: ${top.map(([item, n]) => `${n}x ${item}`).join('; ')}`);
  }
  return lines.join('\n');
}

/**
 * Waits (through `read`, which runs readRestProbe in the page) until a whole `quietMs` passes
 * with nothing drawn, at most `timeoutMs`; returns the last read, empty when the page came to rest.
 * Start-up work (fonts, first polls) may take a while on a busy machine; a page that redraws
 * on a period never comes to rest.
 */
export async function untilRest(read, { quietMs = 1500, timeoutMs = 30000 } = {}) {
  const end = Date.now() + timeoutMs;
  await read();
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, quietMs));
    const seen = await read();
    if (restSummary(seen) === '' || Date.now() > end) return seen;
  }
}
