// The remote-control page that phones load from the program's web server: the hand-written
// HTML file itself, served from disk by routes, so no C++ build is needed. "/clock", "/state"
// and "/cmd" are answered by the test.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { expectGolden, launchChromium, until } from './harness.mjs';

const PAGE_FILE = fileURLToPath(new URL('../../src/web_server/remote_page.html', import.meta.url));
const FONT_DIR = fileURLToPath(new URL('../node_modules/@fontsource-variable/montserrat/files/', import.meta.url));
const FONTS = {
  '/font/montserrat-latin.woff2': 'montserrat-latin-wght-normal.woff2',
  '/font/montserrat-latin-ext.woff2': 'montserrat-latin-ext-wght-normal.woff2',
  '/font/montserrat-vietnamese.woff2': 'montserrat-vietnamese-wght-normal.woff2',
};
// Never reached: every request is routed.
const ORIGIN = 'http://127.0.0.1:9';
const PHONE = { width: 420, height: 900 };

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/** A first-in first-out hand-over between the route handler and the test. */
function channel() {
  const items = [];
  const waiters = [];
  return {
    push(item) {
      const waiter = waiters.shift();
      if (waiter) waiter(item);
      else items.push(item);
    },
    next() {
      return items.length > 0 ? Promise.resolve(items.shift()) : new Promise((ok) => waiters.push(ok));
    },
  };
}

const folder = (id, name, clips, cues = [], extra = {}) => ({ id, name, offset: 0, lanes: [], clips, cues, ...extra });

/**
 * Opens the page at `path` with everything routed. `show.clock` and `show.app` are read at each
 * request, so a test may change them; with `show.heldClock` each "/clock" request is handed to
 * the test instead (show.clockRequests.next()). Actions land in `show.actions` as sent.
 */
async function openRemote(browser, show, { path = '/', viewport = PHONE, fakeClock = false } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  const dialogs = [];
  const strays = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  show.actions = [];
  show.clockRequests = channel();
  await page.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    const json = (body) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
    if (url.pathname === '/' || url.pathname.startsWith('/review')) {
      let html = readFileSync(PAGE_FILE, 'utf8');
      if (url.pathname.startsWith('/review')) html = html.replace('<body>', '<body class="review">');
      return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
    }
    if (FONTS[url.pathname]) {
      return route.fulfill({ status: 200, contentType: 'font/woff2', body: readFileSync(FONT_DIR + FONTS[url.pathname]) });
    }
    if (url.pathname === '/clock') {
      if (show.heldClock) return show.clockRequests.push(route);
      return json(show.clock);
    }
    if (url.pathname === '/state') return json({ clock: show.clock, app: show.app });
    if (url.pathname === '/cmd') {
      show.actions.push(url.pathname + url.search);
      return route.fulfill({ status: 200, contentType: 'text/plain', body: 'ok' });
    }
    strays.push(url.pathname + url.search);
    return route.fulfill({ status: 404, contentType: 'text/plain', body: '' });
  });
  if (fakeClock) await page.clock.install({ time: 0 });
  await page.goto(ORIGIN + path);
  return { page, errors, dialogs, strays, close: () => context.close() };
}

const cmd = (action) => '/cmd?action=' + encodeURIComponent(action);

describe('remote page', { timeout: 1800000 }, () => {
  let browser;
  before(async () => {
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
  });

  describe('follows the clock', () => {
    // One clip 10,000 frames long: the strip's playhead stands at frame / 100 percent.
    const app = {
      fps: 25,
      off: 0,
      mode: 'playing',
      playing: 'f1',
      active: 'f1',
      folders: [folder('f1', 'Main', [{ start: 0, dur: 10000, name: 'Long', color: '#3dffa0' }])],
    };
    // The page is anchored on frame 100 at 25 fps (running, 40 ms round trip: 100.5). The next
    // request goes out 200 ms later; its reply, after `rtt` ms, reads `reply`. At that moment the
    // estimate is 100.5 + (200 + rtt) / 40; `anchor` is where the page must stand then.
    const cases = [
      ['glides 0.9 frame towards a sample 5 frames behind', { frame: 101, fps: 25, running: true }, 40, 106.5 - 0.9],
      ['re-anchors on a sample 20 frames ahead', { frame: 126, fps: 25, running: true }, 40, 126.5],
      ['takes nothing from a sample with a slow round trip', { frame: 106, fps: 25, running: true }, 400, 115.5],
      ['takes every sample while stopped', { frame: 250, fps: 25, running: false }, 40, 250],
    ];
    for (const [name, reply, rtt, anchor] of cases) {
      it(name, async () => {
        const show = { heldClock: true, clock: {}, app };
        const { page, errors, close } = await openRemote(browser, show, { fakeClock: true });
        try {
          // The first request left before the clock was paused: fail it, so the measured ones
          // start and end on the paused clock (its retry is then timed on the paused clock too).
          const first = await show.clockRequests.next();
          await page.clock.pauseAt(10000);
          await first.abort();
          await until(() => page.evaluate(() => document.getElementById('dot').classList.contains('off')));

          const answer = async (body, wait) => {
            const route = await show.clockRequests.next();
            await page.clock.runFor(wait);
            const response = page.waitForResponse((r) => r.url().endsWith('/clock'));
            await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
            await (await response).finished();
            await sleep(50);
            return page.evaluate(() => performance.now());
          };
          await page.clock.runFor(800);
          await answer({ frame: 100, fps: 25, running: true, src: 'clock' }, 40);
          assert.equal(await page.evaluate(() => document.getElementById('dot').classList.contains('off')), false);
          await page.clock.runFor(200);
          const at = await answer({ ...reply, src: 'clock' }, rtt);

          // Exactly one animation frame falls in the next 16 ms; ours runs beside the page's.
          await page.evaluate(() => requestAnimationFrame(() => (window.__frameAt = performance.now())));
          await page.clock.runFor(16);
          const { frameAt, left } = await page.evaluate(() => ({
            frameAt: window.__frameAt,
            left: parseFloat(document.querySelector('.ph').style.left),
          }));
          const expected = anchor + (reply.running ? ((frameAt - at) / 1000) * 25 : 0);
          assert.ok(Math.abs(left * 100 - expected) < 0.01, `frame ${left * 100}, expected ${expected}`);
          assert.deepEqual(errors.filter((e) => !e.includes('ERR_FAILED')), []);
        } finally {
          await close();
        }
      });
    }
  });

  // After PAUSE the counter ran on while the action travelled to the desktop (the clock still
  // ran), then stepped back to where the desktop paused it; the paused folder read PLAYING.
  it('stops the counter at a PAUSE pressed here and tags the paused folder PAUSE, not PLAYING', async () => {
    const app = {
      fps: 25,
      off: 0,
      mode: 'playing',
      playing: 'f1',
      active: 'f1',
      folders: [folder('f1', 'Main', [{ start: 0, dur: 100000, name: 'Long', color: '#3dffa0' }])],
    };
    const started = Date.now();
    let pausedAt = null;
    const show = { app };
    Object.defineProperty(show, 'clock', {
      get: () =>
        pausedAt === null
          ? { frame: 1000 + Math.floor((Date.now() - started) / 40), fps: 25, running: true, src: 'clock' }
          : { frame: pausedAt, fps: 25, running: false, src: 'clock' },
    });
    const { page, errors, close } = await openRemote(browser, show);
    const shownFrame = async () => {
      const [h, m, s, f] = (await page.locator('#tc').innerText()).split(':').map(Number);
      return ((h * 60 + m) * 60 + s) * 25 + f;
    };
    const tag = () => page.locator('.card .tag').innerText();
    try {
      await until(async () => (await tag()) === 'PLAYING' && (await shownFrame()) > 1000);
      await page.$eval('#bpause', (node) =>
        node.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, pointerId: 1 })),
      );
      const pressedAt = Date.now();
      // What the press froze is drawn by the next animation frame.
      await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
      const pressed = await shownFrame();
      await until(() => show.actions.includes(cmd('pause')));
      // The desktop takes a second to stop the clock; meanwhile "/clock" still says running.
      const seen = [];
      while (Date.now() - pressedAt < 1000) {
        seen.push(await shownFrame());
        await sleep(50);
      }
      assert.ok(Math.max(...seen) <= pressed + 1, `the counter ran on from ${pressed}: ${seen.join(' ')}`);
      // Stopped where the desktop's transport stood at the press.
      pausedAt = pressed + 2;
      app.mode = 'paused';
      await until(async () => (await shownFrame()) === pausedAt && (await tag()) === 'PAUSE');
      assert.equal(await page.locator('#bpause').evaluate((node) => node.classList.contains('lit')), true);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  describe('sends actions on pointer-down', () => {
    const app = {
      fps: 30,
      off: 0,
      mode: 'stopped',
      playing: null,
      active: 'f1',
      folders: [
        folder('f1', 'Opening', [
          { start: 0, dur: 600, name: 'Intro', color: '#ff7a00' },
          { start: 600, dur: 1200, name: 'Walk-in', color: '#3dffa0' },
        ]),
      ],
    };

    it('sends play at the press, before any release', async () => {
      const show = { clock: { frame: 0, fps: 30, running: false, src: 'clock' }, app };
      const { page, errors, close } = await openRemote(browser, show);
      try {
        await page.waitForSelector('.card');
        await page.hover('#bplay');
        await page.mouse.down();
        await until(() => show.actions.length > 0);
        await page.mouse.up();
        await sleep(200);
        assert.deepEqual(show.actions, ['/cmd?action=play']);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });

    // The same taps in each mode: the transport row, the folder's head, its strip at 3/4 of its
    // width (frame 1350 of 1800) and the timeline right of its lane labels.
    const modes = [
      ['the remote', '/', 'clock', [cmd('play'), cmd('pause'), cmd('stop'), cmd('sel:f1'), cmd('folder:f1'), cmd('jump:f1:1350'), 'timeline']],
      ['LTC mode, which keeps only selecting', '/', 'ltc', [cmd('sel:f1')]],
      ['review mode, which sends nothing', '/review', 'clock', []],
    ];
    for (const [name, path, src, expected] of modes) {
      it(`in ${name}`, async () => {
        const clock = { frame: 0, fps: 30, running: false, src, ...(src === 'ltc' ? { off: 0, folder: 'f1' } : {}) };
        const show = { clock, app };
        const { page, errors, close } = await openRemote(browser, show, { path });
        try {
          await page.waitForSelector('.card');
          if (src === 'ltc') await page.waitForSelector('body.ltcmode');
          // The transport buttons and the folder's play button are hidden or dimmed in some
          // modes: press them by event, so the page's own check is what is tested.
          const press = (selector) =>
            page.$eval(selector, (node) =>
              node.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, pointerId: 1 })),
            );
          for (const id of ['#bplay', '#bpause', '#bstop']) await press(id);
          const name = await page.locator('.fname').boundingBox();
          await page.mouse.click(name.x + 5, name.y + name.height / 2);
          await press('.fplay');
          const strip = await page.locator('.strip').boundingBox();
          await page.mouse.click(strip.x + strip.width * 0.75, strip.y + strip.height / 2);
          await page.evaluate(() => document.getElementById('vtl').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
          await page.waitForSelector('#tlc', { state: 'visible' });
          await sleep(100);
          const canvas = await page.locator('#tlc').boundingBox();
          await page.mouse.click(canvas.x + canvas.width * 0.6, canvas.y + canvas.height / 2);
          await sleep(400);
          const sent = show.actions.map((a) => (/^\/cmd\?action=jump%3Af1%3A\d+$/.test(a) && a !== cmd('jump:f1:1350') ? 'timeline' : a));
          assert.deepEqual(sent, expected);
          assert.deepEqual(errors, []);
        } finally {
          await close();
        }
      });
    }
  });

  it('keeps a text that arrives empty, and shows an empty folder as nothing to come', async () => {
    const base = { fps: 30, off: 0, mode: 'stopped', playing: null, active: 'e', folders: [folder('e', 'Empty', [])] };
    const show = { clock: { frame: 40, fps: 30, running: false, src: 'clock' }, app: { ...base, i18n: { play: 'JOUER', pause: '' } } };
    const { page, errors, close } = await openRemote(browser, show);
    try {
      await until(async () => (await page.textContent('#bplay')) === 'JOUER');
      assert.equal(await page.textContent('#bpause'), 'PAUSE');
      show.app = { ...base, i18n: { play: '', stop: 'ARRÊT' } };
      await until(async () => (await page.textContent('#bstop')) === 'ARRÊT');
      assert.equal(await page.textContent('#bplay'), 'JOUER');
      assert.deepEqual(
        await Promise.all(['#nx', '#nxn', '#rm', '#rmf'].map((id) => page.textContent(id))),
        ['--:--:--:--', 'no upcoming cue', '00:00:00:00', 'Empty'],
      );
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  describe('show data that is someone else\'s', () => {
    const hostile = '<img src=x onerror=alert(1)>';
    const app = {
      fps: 30,
      off: 0,
      mode: 'stopped',
      playing: null,
      active: 'f1',
      lang: '"><img src=y onerror=alert(2)>',
      accent: 'red;background:url(/evil-accent)',
      accentRgb: '1,2,3);background:url(/evil-rgb',
      i18n: { pageTitle: '<img src=t onerror=alert(3)>', nextCue: '<b onmouseover=alert(4)>NEXT</b>' },
      folders: [
        folder(
          'f1',
          hostile,
          [
            { start: 0, dur: 300, name: '<svg onload=alert(5)>', color: 'url(/evil-clip)', ln: 0 },
            { start: 300, dur: 300, name: 'song', color: 'expression(alert(6))', music: true, pk: 'f<0a', ln: 1 },
          ],
          [{ name: '<script>alert(7)</script>', color: 'red;background:url(/evil-cue)', start: 100, end: 200 }],
          { lanes: [{ n: '<i>V1</i>', k: 'v' }, { n: 'A1', k: 'a' }] },
        ),
      ],
    };

    it('puts folder, clip, cue and lane names and texts in as text, and runs nothing (regression: show strings inserted as HTML)', async () => {
      const show = { clock: { frame: 150, fps: 30, running: false, src: 'clock' }, app };
      const { page, errors, dialogs, strays, close } = await openRemote(browser, show);
      try {
        await page.waitForSelector('.card');
        assert.equal(await page.textContent('.fname'), hostile);
        assert.equal(await page.textContent('.cue .cn'), '<script>alert(7)</script>');
        assert.equal(await page.title(), '<img src=t onerror=alert(3)>');
        assert.equal(await page.textContent('[data-i=nextCue]'), '<b onmouseover=alert(4)>NEXT</b>');
        assert.equal(await page.getAttribute('html', 'lang'), app.lang);
        await page.hover('[data-i=nextCue]');
        await page.evaluate(() => document.getElementById('vtl').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
        await sleep(600);
        const counts = await page.evaluate(() => ({
          img: document.querySelectorAll('img').length,
          b: document.querySelectorAll('b').length,
          i: document.querySelectorAll('i').length,
          scripts: document.querySelectorAll('script').length,
          svgWithOnload: document.querySelectorAll('svg[onload]').length,
        }));
        assert.deepEqual(counts, { img: 0, b: 0, i: 0, scripts: 1, svgWithOnload: 0 });
        assert.deepEqual(dialogs, []);
        assert.deepEqual(strays, []);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });

    it('takes colours only when the browser reads them as colours (regression: show colours inserted unchecked)', async () => {
      const show = { clock: { frame: 150, fps: 30, running: false, src: 'clock' }, app };
      const { page, errors, strays, close } = await openRemote(browser, show);
      try {
        await page.waitForSelector('.card');
        const colours = () =>
          page.evaluate(() => {
            const root = getComputedStyle(document.documentElement);
            return {
              acc: root.getPropertyValue('--acc').trim(),
              rgb: root.getPropertyValue('--acc-rgb').trim(),
              clip: document.querySelector('.clip').style.background,
              wave: document.querySelector('.clip.music path').getAttribute('stroke'),
              cue: document.querySelector('.cue .sw').style.background,
            };
          });
        assert.deepEqual(await colours(), {
          acc: '#4d8bff',
          rgb: '77,139,255',
          clip: 'rgb(61, 255, 160)',
          wave: '#3dffa0',
          cue: 'rgb(61, 255, 160)',
        });

        // Accent pairs as the show sends them, and what the page keeps.
        const accents = [
          ['#ff8800', '255,136,0', '#ff8800', '255,136,0'],
          ['rgb(10 20 30)', ' 10, 20 ,30 ', 'rgb(10 20 30)', '10,20,30'],
          ['hotpink', '0,0,0', 'hotpink', '0,0,0'],
          ['', '256,0,0', '#4d8bff', '77,139,255'],
          [42, '1,2', '#4d8bff', '77,139,255'],
          ['javascript:alert(1)', '-1,2,3', '#4d8bff', '77,139,255'],
          ['#fff', '1,2,3,4', '#fff', '77,139,255'],
          ['#12345', '1.5,2,3', '#4d8bff', '77,139,255'],
        ];
        for (const [index, [accent, accentRgb, acc, rgb]] of accents.entries()) {
          show.app = { ...app, accent, accentRgb, i18n: { pageTitle: `case ${index}` } };
          await until(async () => (await page.title()) === `case ${index}`);
          const got = await colours();
          assert.deepEqual([got.acc, got.rgb], [acc, rgb], `accent ${JSON.stringify([accent, accentRgb])}`);
        }
        assert.deepEqual(strays, []);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });

    it('builds the page without HTML text', () => {
      const source = readFileSync(PAGE_FILE, 'utf8');
      assert.doesNotMatch(source, /innerHTML|outerHTML|insertAdjacentHTML|document\.write|\beval\(|new Function/);
    });
  });

  describe('looks right', () => {
    const clips = [
      { start: 0, dur: 450, name: 'Doors', color: '#5cc8ff', ln: 0 },
      { start: 450, dur: 900, name: 'Opener', color: '#ff5a9e', ln: 0 },
      { start: 1350, dur: 600, name: 'Confetti', color: '#ffd24d', ln: 1 },
      {
        start: 0,
        dur: 1950,
        name: 'Show music',
        color: '#46f0b0',
        music: true,
        ln: 2,
        ao: 0,
        ad: 65,
        pk: Array.from({ length: 160 }, (_, i) => ((i * 7 + (i % 5) * 3) % 16).toString(16)).join(''),
      },
    ];
    const app = {
      fps: 30,
      off: 0,
      mode: 'paused',
      playing: 'f1',
      active: 'f1',
      folders: [
        folder(
          'f1',
          'Act 1 — Opening',
          clips,
          [
            { name: 'Doors', color: '#5cc8ff', start: 0, end: 450 },
            { name: 'Opener', color: '#ff5a9e', start: 450, end: 1350 },
            { name: 'Confetti', color: '#ffd24d', start: 1350, end: 1950 },
          ],
          {
            lanes: [
              { n: 'V1', k: 'v' },
              { n: 'V2', k: 'v' },
              { n: 'A1', k: 'a' },
            ],
          },
        ),
        folder('f2', 'Act 2 — Finale', [{ start: 0, dur: 3600, name: 'Finale', color: '#9a6bff' }], [
          { name: 'Finale', color: '#9a6bff', start: 0, dur: 3600 },
        ], { offset: 108000 }),
      ],
    };
    const shots = [
      ['remote-list.png', '/', 'list'],
      ['remote-timeline.png', '/', 'tl'],
      ['remote-review.png', '/review', 'list'],
    ];
    for (const [file, path, view] of shots) {
      it(`${file}`, async () => {
        const show = { clock: { frame: 900, fps: 30, running: false, src: 'clock' }, app };
        const { page, errors, close } = await openRemote(browser, show, { path, fakeClock: true });
        try {
          await page.evaluate((v) => localStorage.setItem('orvl.remote.view', v), view);
          await page.reload();
          await page.waitForSelector('.card', { state: 'attached' });
          await page.evaluate(() => document.fonts.ready);
          await page.clock.pauseAt(60000);
          await page.clock.runFor(100);
          // The transport buttons fade for 0.12 s in real time, which the fake clock does not
          // drive: the shot shows them as they end.
          await expectGolden(page, file, await page.screenshot({ fullPage: true, animations: 'disabled' }));
          assert.deepEqual(errors, []);
        } finally {
          await close();
        }
      });
    }
  });
});
