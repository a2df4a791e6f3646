// The composed main window in Chromium with the mock host: the stored layout and its dividers,
// the page-wide input behaviours, the OSC input and the remote-state publishing.
import assert from 'node:assert/strict';
import { mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { callsOf, useDistAndBrowser, until } from './harness.mjs';

const RESULTS = fileURLToPath(new URL('../test-results', import.meta.url));

const env = useDistAndBrowser();

/** The main window (1600 x 1000 unless `viewport` says) with `storage` in local storage and the debug handle on. */
async function openApp(storage = {}, host = {}, viewport = { width: 1600, height: 1000 }) {
  const opened = await env.open('/?debug', host, { viewport });
  const { page } = opened;
  await page.evaluate((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  await page.reload();
  await page.waitForSelector('[data-testid=app]');
  return opened;
}

const columnWidths = (page) =>
  page.evaluate(() =>
    getComputedStyle(document.querySelector('[data-testid=app-body]')).gridTemplateColumns.split(' '),
  );

const storeState = (page, pick) => page.evaluate(`(${pick})(window.__ORVL__.useStore.getState())`);
const setStore = (page, patch) => page.evaluate((p) => window.__ORVL__.useStore.setState(p), patch);

describe('main window', { timeout: 540000 }, () => {
  it('clamps a stored left column of 5000 px to 35 % of a 1600 px window', async () => {
    const { page, errors, close } = await openApp({ 'orvl.layout': JSON.stringify({ leftW: 5000, rightW: 'wide' }) });
    try {
      const columns = await columnWidths(page);
      assert.equal(columns[0], '560px');
      assert.equal(columns.at(-1), '320px'); // the right column at its default
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('drags the left divider, stores the width, and puts it back on Escape', async () => {
    const { page, errors, close } = await openApp();
    try {
      const box = await (await page.waitForSelector('[data-testid=divider-left]')).boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 60, y, { steps: 4 });
      await page.mouse.up();
      await until(async () => (await columnWidths(page))[0] === '350px');
      // The width is stored a moment after the drag (a slow machine may store a step of it first).
      const stored = await until(() => page.evaluate(() => JSON.parse(localStorage.getItem('orvl.layout') ?? 'null')?.leftW === 350));
      assert.ok(stored);

      await page.mouse.down();
      await page.mouse.move(x + 200, y, { steps: 4 });
      await until(async () => (await columnWidths(page))[0] !== '350px');
      await page.keyboard.press('Escape');
      await page.mouse.up();
      await until(async () => (await columnWidths(page))[0] === '350px');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('shows the right column and the dock only with their panels, and remembers the panels', async () => {
    const { page, errors, close } = await openApp({
      'orvl.panels': JSON.stringify({ panels: { resolume: false }, showOscMonitor: true }),
    });
    try {
      await page.waitForSelector('[data-testid=dock]');
      assert.equal(await page.$('[data-testid=col-right]'), null);
      assert.equal((await columnWidths(page)).length, 3);

      await page.evaluate(() => window.__ORVL__.useStore.getState().setPanel('backup', true));
      await page.waitForSelector('[data-testid=col-right]');
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('orvl.panels')));
      assert.equal(stored.panels.backup, true);
      assert.equal(stored.panels.resolume, false);
      assert.equal(stored.showOscMonitor, true);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('leaves a text field on Enter and on a press elsewhere, flashes buttons and fills sliders', async () => {
    const { page, errors, close } = await openApp();
    try {
      await page.evaluate(() => {
        const slot = document.querySelector('[data-testid=slot-inspector]');
        const add = (tag, attributes) => {
          const element = document.createElement(tag);
          for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
          slot.append(element);
          return element;
        };
        add('input', { id: 'name', type: 'text' });
        add('textarea', { id: 'notes' });
        add('button', { id: 'press', class: 'btn' }).textContent = 'Go';
        add('input', { id: 'level', type: 'range', min: '0', max: '200', value: '0' });
      });
      const focused = () => page.evaluate(() => document.activeElement?.id ?? '');

      await page.focus('#name');
      await page.keyboard.press('Shift+Enter');
      assert.equal(await focused(), 'name');
      await page.keyboard.press('Enter');
      assert.equal(await focused(), '');

      await page.focus('#notes');
      await page.mouse.click(800, 900);
      assert.equal(await focused(), '');

      await page.click('#press');
      assert.equal(await page.evaluate(() => document.getElementById('press').classList.contains('clicked')), true);
      await until(() => page.evaluate(() => !document.getElementById('press').classList.contains('clicked')), {
        timeout: 1500,
      });

      await page.fill('#level', '50');
      assert.equal(await page.evaluate(() => document.getElementById('level').style.getPropertyValue('--p')), '25%');

      const dropKept = await page.evaluate(() => {
        const files = new DataTransfer();
        files.items.add(new File(['x'], 'show.orvl'));
        const over = new DragEvent('dragover', { dataTransfer: files, bubbles: true, cancelable: true });
        const drop = new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true });
        return [document.body.dispatchEvent(over), document.body.dispatchEvent(drop)];
      });
      assert.deepEqual(dropKept, [false, false]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('marks the body while the clock runs', async () => {
    const { page, close } = await openApp();
    try {
      assert.equal(await page.evaluate(() => document.body.classList.contains('playing')), false);
      await setStore(page, { running: true });
      assert.equal(await page.evaluate(() => document.body.classList.contains('playing')), true);
      await setStore(page, { running: false });
      assert.equal(await page.evaluate(() => document.body.classList.contains('playing')), false);
    } finally {
      await close();
    }
  });

  it('listens on the OSC input port and writes incoming OSC to the monitor', async () => {
    const { page, errors, close } = await openApp();
    try {
      const listen = await until(async () => (await callsOf(page)).find((c) => c.cmd === 'osc_start_listener'));
      assert.deepEqual(listen.args, { port: 7000 });
      const forward = () => callsOf(page).then((calls) => calls.filter((c) => c.cmd === 'osc_set_forward').map((c) => c.args.on));
      assert.deepEqual(await until(forward), [false]);

      await setStore(page, { showOscMonitor: true });
      assert.deepEqual(await until(async () => ((await forward()).length === 2 ? forward() : null)), [false, true]);
      await page.evaluate(() => {
        window.__emit('osc-in', { address: '/composition/master', args: ['0.5'], from: '10.0.0.9:7000' });
        window.__emit('osc-in', { address: '/composition/layers/1/clips/1/connect', args: ['0'], from: '10.0.0.9:7000' });
        window.__emit('osc-error', 'OSC listener 7000: connection refused');
      });
      const log = await until(async () => {
        const entries = await storeState(page, (s) => s.oscLog.map((e) => `${e.dir} ${e.msg}`));
        return entries.length >= 2 ? entries : null;
      });
      assert.ok(log.includes('← 10.0.0.9:7000 /composition/master 0.5'), log.join('\n'));
      assert.ok(log.includes('! OSC listener 7000: connection refused'), log.join('\n'));
      assert.ok(!log.some((line) => line.includes('/connect')), log.join('\n'));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('shows one error dialog when the OSC input port is taken', async () => {
    const { page, close } = await openApp({}, { failing: ['osc_start_listener'] });
    try {
      await page.waitForSelector('[data-testid=dialog]');
      assert.equal(await page.textContent('[data-testid=dialog-title]'), 'Could not open the OSC IN port');
      assert.match(await page.textContent('[data-testid=dialog-message]'), /7000/);
      assert.equal((await page.$$('[data-testid=dialog]')).length, 1);
    } finally {
      await close();
    }
  });

  it('lays out every region inside the window at 1600 x 1000 and 1100 x 700 (screenshots)', async () => {
    mkdirSync(RESULTS, { recursive: true });
    const everything = { 'orvl.panels': JSON.stringify({ panels: { resolume: true, webremote: true }, showOscMonitor: true }) };
    for (const [width, height] of [[1600, 1000], [1100, 700]]) {
      const { page, errors, close } = await openApp(everything, {}, { width, height });
      try {
        await page.waitForSelector('[data-testid=dock]');
        await page.evaluate(() => document.fonts.ready);
        const regions = ['col-left', 'col-center', 'col-right', 'slot-cue-list', 'slot-music', 'slot-timeline', 'slot-inspector', 'dock'];
        const boxes = await page.evaluate((ids) => {
          const out = {};
          for (const id of ids) {
            const r = document.querySelector(`[data-testid=${id}]`).getBoundingClientRect();
            out[id] = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          }
          const root = document.scrollingElement;
          out.page = { scrollWidth: root.scrollWidth, scrollHeight: root.scrollHeight };
          return out;
        }, regions);
        assert.ok(boxes.page.scrollWidth <= width && boxes.page.scrollHeight <= height, JSON.stringify(boxes.page));
        for (const id of regions) {
          const box = boxes[id];
          const inside = box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height;
          assert.ok(inside && box.right > box.left && box.bottom > box.top, `${id} at ${width}x${height}: ${JSON.stringify(box)}`);
        }
        // The columns sit side by side, the dock below them.
        assert.ok(boxes['col-left'].right <= boxes['col-center'].left && boxes['col-center'].right <= boxes['col-right'].left);
        assert.ok(boxes['col-center'].bottom <= boxes.dock.top);
        const file = join(RESULTS, `app-${width}x${height}.png`);
        await page.screenshot({ path: file });
        assert.ok(statSync(file).size > 0, file);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
  });

  // At 1280 x 800 the timeline head's tool group was cut at the column's edge, and with the
  // dock open the timeline kept its height and left the inspector a strip at the window's
  // bottom; the cue list's box ran past its column, its last folder's OFFSET field out of reach.
  it('keeps the timeline tools, the inspector, the music library and every OFFSET field in reach at 1280 x 800', async () => {
    const cases = [
      ['no dock', { resolume: true }, false, {}],
      ['dock open, tall stored boxes', { resolume: true }, true, { cueListH: 560, timelineH: 460 }],
    ];
    for (const [what, panels, monitor, layout] of cases) {
      const storage = {
        'orvl.panels': JSON.stringify({ panels, showOscMonitor: monitor }),
        'orvl.layout': JSON.stringify(layout),
      };
      const { page, errors, close } = await openApp(storage, {}, { width: 1280, height: 800 });
      try {
        await page.evaluate(() => {
          const useStore = window.__ORVL__.useStore;
          const s = useStore.getState();
          s.renameFolder(s.activeFolderId, 'Main set of the evening');
          for (let i = 0; i < 40; i += 1) useStore.getState().addCue({ name: `Cue ${i + 1}` });
          const first = useStore.getState().activeFolderId;
          useStore.getState().addFolder('Encore');
          useStore.getState().setActiveFolder(first);
          const lane = useStore.getState().folders[0].tracks[0].id;
          const cues = useStore.getState().folders[0].children.slice(0, 3);
          const clips = cues.map((cue, i) => useStore.getState().placeClip(cue, lane, i * 60));
          useStore.getState().selectClip(clips[2]);
        });
        await page.waitForSelector('[data-testid=tl-tools]');
        await page.waitForSelector('[data-testid=inspector-cue]');
        await page.evaluate(() => document.fonts.ready);
        const found = await page.evaluate(() => {
          const box = (id) => document.querySelector(`[data-testid=${id}]`).getBoundingClientRect();
          const within = (r, o) => r.left >= o.left - 0.5 && r.right <= o.right + 0.5 && r.top >= o.top - 0.5 && r.bottom <= o.bottom + 0.5;
          const reached = (el) => {
            const r = el.getBoundingClientRect();
            return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
          };
          const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
          const head = box('timeline-head');
          const tools = [...document.querySelectorAll('[data-testid=tl-tools] > *')];
          const inspector = box('slot-inspector');
          const col = box('col-left');
          // Each folder's OFFSET field scrolled into the cue list's view takes the pointer.
          const offsets = [...document.querySelectorAll('[data-testid=folder-offset]')].map((field) => {
            field.scrollIntoView({ block: 'nearest' });
            return reached(field);
          });
          return {
            toolsWhole: within(box('tl-tools'), head) && within(head, view) && tools.every(reached),
            inspector: { top: inspector.top, bottom: inspector.bottom, inside: within(inspector, view) },
            columns: ['slot-cue-list', 'slot-music'].every((id) => within(box(id), col)),
            offsets,
          };
        });
        assert.ok(found.toolsWhole, `${what}: the timeline tools are cut`);
        assert.ok(found.inspector.inside && found.inspector.bottom - found.inspector.top >= 150, `${what}: inspector ${JSON.stringify(found.inspector)}`);
        assert.ok(found.columns, `${what}: the cue list or the music library runs past the left column`);
        assert.deepEqual(found.offsets, [true, true], `${what}: OFFSET fields`);
        mkdirSync(RESULTS, { recursive: true });
        await page.screenshot({ path: join(RESULTS, `app-1280x800-${monitor ? 'dock' : 'plain'}.png`) });
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
  });

  it('runs remote actions through the registered transport only while the remote server runs', async () => {
    const { page, errors, close } = await openApp({}, { replies: { web_poll_commands: ['stop'] } });
    try {
      await page.evaluate(() => {
        window.__transportCalls = [];
        const record = (name) => (...args) => window.__transportCalls.push([name, ...args].join(' '));
        const names = ['playSmart', 'pause', 'stop', 'playFolder', 'seek', 'resume'];
        window.__ORVL__.useStore.getState().registerTransport(Object.fromEntries(names.map((n) => [n, record(n)])));
      });
      const transportCalls = () => page.evaluate(() => window.__transportCalls);
      await page.evaluate(() => window.__emit('web-remote-cmd', 'play'));
      await new Promise((ok) => setTimeout(ok, 200));
      assert.deepEqual(await transportCalls(), []);

      await setStore(page, { webRemoteRunning: true });
      await until(async () => (await callsOf(page)).some((c) => c.cmd === 'web_set_state'));
      const folderId = await storeState(page, (s) => s.activeFolderId);
      await page.evaluate((id) => {
        window.__emit('web-remote-cmd', 'play');
        window.__emit('web-remote-cmd', `folder:${id}`);
      }, folderId);
      // The queue the back end keeps when an event could not be delivered is drained every 1.5 s.
      const seen = await until(async () => {
        const calls = await transportCalls();
        return calls.includes('stop') ? calls : null;
      });
      assert.deepEqual(seen.slice(0, 3), ['playSmart', `playFolder ${folderId}`, 'stop']);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('publishes the remote state once while the remote server runs and nothing changes', async () => {
    const { page, errors, close } = await openApp();
    try {
      await setStore(page, { webRemoteRunning: true });
      const published = () => callsOf(page).then((calls) => calls.filter((c) => c.cmd === 'web_set_state'));
      const [first] = await until(async () => ((await published()).length > 0 ? published() : null));
      const state = JSON.parse(first.args.json);
      assert.equal(state.skin, 'dark');
      assert.equal(state.accent, '#4d8bff');
      assert.equal(state.accentRgb, '77,139,255');
      assert.equal(state.lang, 'en');
      assert.equal(typeof state.i18n.play, 'string');
      await new Promise((ok) => setTimeout(ok, 1300));
      assert.equal((await published()).length, 1);

      await page.evaluate(() => window.__ORVL__.useStore.getState().addFolder('Encore'));
      await until(async () => (await published()).length === 2);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('main window layout in three languages', { timeout: 900000 }, () => {
  // Folder and song names were cut to four characters without a tooltip, the toolbar's last
  // buttons ran off its edge ("Backu", "Redu…"), the web remote's addresses were cut
  // ("http://127…") and its Japanese label stood one character a line.
  it('gives names their room, keeps every toolbar button whole and shows the remote addresses at 1600 and 1100 px in English, German and Japanese', async () => {
    const diag = {
      running: true,
      port: 4311,
      ifaces: [
        { name: 'enp3s0', ip: '192.168.100.200', netmask: '255.255.255.0', kind: 'ethernet', port: '' },
        { name: 'wlp2s0', ip: '10.20.0.7', netmask: '255.255.255.128', kind: 'wifi', port: '' },
      ],
      clients: [],
      firewall: { supported: false, enabled: false, blockAll: false, app: '', appPath: '' },
    };
    const host = { replies: { web_diag: diag, web_start: 'http://192.168.100.200:4311' } };
    const panels = { 'orvl.panels': JSON.stringify({ panels: { resolume: true, webremote: true }, showOscMonitor: false }) };
    for (const lang of ['en', 'de', 'ja']) {
      for (const [width, height] of [[1600, 1000], [1100, 700]]) {
        const where = `${lang} at ${width} px`;
        const { page, errors, close } = await openApp({ ...panels, 'orvl.lang': lang }, host, { width, height });
        try {
          await inShow(page);
          await page.click('[data-testid=web-start]');
          await page.waitForSelector('[data-testid=web-url-1]');
          await page.evaluate(() => document.fonts.ready);
          const found = await page.evaluate(`(${measureLayout})(${measureToolbar})`);
          for (const name of found.names) {
            assert.ok(name.fits || name.title === name.text, `${where}: "${name.text}" is cut without a tooltip`);
            assert.ok(name.width >= 100, `${where}: "${name.text}" has ${name.width} px`);
          }
          assert.equal(found.names.length, 4, `${where}: the names measured`);
          // The toolbar is one row: each button shows whole on it or folds away behind "more",
          // which drops every row down with nothing cut.
          const closed = found.toolbar;
          assert.deepEqual(closed.partial, [], `${where}: toolbar buttons cut at its edge`);
          assert.deepEqual(closed.cut, [], `${where}: toolbar labels cut`);
          assert.equal(closed.more, closed.folded.length > 0, `${where}: the more button shows exactly when something folded`);
          if (closed.more) {
            await page.click('[data-testid=tb-more]');
            const open = await page.evaluate(`(${measureToolbar})()`);
            assert.deepEqual([open.partial, open.folded, open.cut], [[], [], []], `${where}: the dropped-down toolbar`);
            await page.keyboard.press('Escape');
            assert.deepEqual((await page.evaluate(`(${measureToolbar})()`)).folded, closed.folded);
          }
          assert.deepEqual(found.remote.cut, [], `${where}: remote addresses cut`);
          assert.deepEqual(found.remote.stacked, [], `${where}: remote labels stacked`);
          assert.ok(found.page.scrollWidth <= width, `${where}: the page is ${found.page.scrollWidth} px wide`);
          assert.deepEqual(errors, []);
        } catch (error) {
          mkdirSync(RESULTS, { recursive: true });
          await page.screenshot({ path: join(RESULTS, `layout-${lang}-${width}.png`) });
          throw error;
        } finally {
          await close();
        }
      }
    }
  });
});

/** A show with long folder and song names, LTC read (its longer toolbar label) and a folder active. */
function inShow(page) {
  return page.evaluate(() => {
    const useStore = window.__ORVL__.useStore;
    const s = useStore.getState();
    s.renameFolder(s.activeFolderId, 'Song of the long night');
    s.addFolder('Encore and the closing medley');
    for (const name of ['Intro — the long version (live)', 'Encore medley in seven parts']) {
      useStore.getState().addMusic({ name, duration: 245, size: 12_300_000, peaks: [] });
    }
    useStore.setState({ ltc: { ...useStore.getState().ltc, reading: true } });
  });
}

/**
 * In the page: the toolbar's buttons and fields, each wholly inside the toolbar's box, wholly
 * outside it (folded away), or cut at its edge; labels cut inside their buttons; whether the
 * more button shows.
 */
function measureToolbar() {
  const bar = document.querySelector('[data-testid=toolbar]');
  const box = bar.getBoundingClientRect();
  const name = (el) => el.dataset.testid || el.textContent.trim() || el.className;
  const parts = [...bar.querySelectorAll('.tbtn, .iconbtn, .tl-field, select, input')].filter(
    (el) => el.getBoundingClientRect().width > 0,
  );
  const inside = (r) => r.left >= box.left - 1 && r.right <= box.right + 1 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
  const apart = (r) => r.top >= box.bottom - 1 || r.bottom <= box.top + 1 || r.left >= box.right - 1;
  const more = document.querySelector('[data-testid=tb-more]');
  const moreBox = more?.getBoundingClientRect();
  const underMore = (r) =>
    !!moreBox && r.right > moreBox.left + 1 && r.left < moreBox.right - 1 && r.bottom > moreBox.top + 1 && r.top < moreBox.bottom - 1;
  return {
    partial: parts
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return (!inside(r) && !apart(r)) || (inside(r) && underMore(r)) || r.right > window.innerWidth;
      })
      .map(name),
    folded: parts.filter((el) => apart(el.getBoundingClientRect())).map(name),
    cut: [...bar.querySelectorAll('.tbtn')].filter((el) => el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1).map(name),
    more: !!more && moreBox.width > 0 && moreBox.right <= window.innerWidth,
  };
}

/** In the page: the names of folders and songs, the toolbar and the remote's addresses. */
function measureLayout(measureToolbar) {
  const cut = (el) => el.scrollWidth > el.clientWidth + 1;
  const text = (el) => el.textContent.trim();
  const names = [...document.querySelectorAll('.folder-name, [data-testid=music-name]')].map((el) => ({
    text: text(el),
    title: el.getAttribute('title'),
    fits: !cut(el),
    width: Math.round(el.getBoundingClientRect().width),
  }));
  const panel = document.querySelector('[data-testid=web-remote]').getBoundingClientRect();
  const remote = {
    cut: [...document.querySelectorAll('[data-testid=web-remote] .wr-url')]
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return cut(el) || r.left < panel.left || r.right > panel.right + 1;
      })
      .map(text),
    // A label one character a line stands taller than two of its lines.
    stacked: [...document.querySelectorAll('[data-testid=web-remote] .wr-copy .hud-label, [data-testid=web-remote] .wr-kind')]
      .filter((el) => {
        const style = getComputedStyle(el);
        const line = parseFloat(style.lineHeight) || 1.3 * parseFloat(style.fontSize);
        return el.getBoundingClientRect().height > 2.5 * line || (el.clientWidth > 0 && cut(el));
      })
      .map(text),
  };
  return { names, toolbar: measureToolbar(), remote, page: { scrollWidth: document.scrollingElement.scrollWidth } };
}
