import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, useDistAndBrowser, until } from './harness.mjs';

const env = useDistAndBrowser();

const clip = (id, tr, ln, start, dur, name) => ({ id, tr, ln, start, dur, name, color: '#3dffa0' });

// A paused show: the shown folder "a" stands at its stored playhead 60 with offset 60 (30 fps).
function show(over = {}) {
  return {
    fps: 30,
    off: 0,
    mode: 'paused',
    running: false,
    ltc: { on: false, locked: false },
    playing: null,
    active: 'a',
    lang: 'en',
    folders: [
      {
        id: 'a',
        name: 'Opening',
        offset: 60,
        color: '#ff4d6d',
        ph: 60,
        lanes: [{ id: 'v1', n: 'Video', k: 'v', lk: false }],
        live: false,
        clips: [clip('c1', 'v1', 0, 0, 30, 'Intro'), clip('c2', 'v1', 0, 90, 60, 'Drop')],
        cues: [
          { start: 0, name: 'Intro' },
          { start: 90, name: 'Drop' },
        ],
      },
      { id: 'b', name: 'Encore', offset: 0, color: '', ph: null },
    ],
    sel: [],
    cb: false,
    undo: true,
    redo: false,
    ack: 0,
    ...over,
  };
}

const host = (over = {}, extra = {}) => ({ miniSeq: 3, miniApp: show(over), ...extra });
const sentOf = async (page, cmd) => (await callsOf(page)).filter((c) => c.cmd === cmd).map((c) => c.args);
const text = (page, id) => page.textContent(`[data-testid=${id}]`);

describe('mini page', { timeout: 540000 }, () => {
  it('polls mini_state one request at a time, sending the number of the state it holds', async () => {
    const { page, errors, close } = await env.open('/mini.html', host());
    try {
      await until(async () => (await page.evaluate(() => window.__mini.app()?.ack)) === 0);
      await until(async () => (await sentOf(page, 'mini_state')).length > 6);
      const polls = (await callsOf(page)).filter((c) => c.cmd === 'mini_state');
      assert.deepEqual(polls[0].args, { seq: 0 });
      assert.ok(polls.slice(1).every((c) => c.args.seq === 3), JSON.stringify(polls.slice(0, 5)));
      const gaps = polls.slice(1).map((c, i) => c.at - polls[i].at);
      assert.ok(Math.min(...gaps) >= 11, `gaps ${gaps.join(', ')}`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('a page prepared ahead of need does nothing until shown, and its show draws the counters at once', async () => {
    const { page, errors, close } = await env.open('/mini.html', host({}, { prepared: true }));
    try {
      await until(() => page.evaluate(() => window.__mini?.phase() === 'waiting'));
      await new Promise((ok) => setTimeout(ok, 600));
      assert.deepEqual((await callsOf(page)).map((c) => c.cmd), ['__waiting'], 'no poll, no scope, no window call');
      assert.equal(await text(page, 'mini-current'), '00:00:00:00');

      // The show hands over what a poll would bring; the counters hold it before the show returns.
      const clock = { frame: 0, pos: 0, fps: 30, running: false, src: 'internal', off: 0, folder: null };
      const shown = await page.evaluate((state) => {
        window.__show(state);
        const read = (id) => document.querySelector(`[data-testid=${id}]`).textContent;
        return [read('mini-current'), read('mini-next'), read('mini-remaining'), window.__mini.phase()];
      }, JSON.stringify({ clock, seq: 3, app: show() }));
      assert.deepEqual(shown, ['00:00:04:00', '-00:00:01:00', '00:00:03:00', 'live']);

      // Its polls go on from the state it was handed.
      await until(async () => (await sentOf(page, 'mini_state')).length > 2);
      assert.ok((await sentOf(page, 'mini_state')).every((args) => args.seq === 3));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('shows the counters of the shown folder and the folders as tiles', async () => {
    const { page, errors, close } = await env.open('/mini.html', host());
    try {
      await until(async () => (await text(page, 'mini-current')) === '00:00:04:00');
      assert.equal(await text(page, 'mini-next'), '-00:00:01:00');
      assert.equal(await text(page, 'mini-next-name'), 'Drop');
      assert.equal(await text(page, 'mini-remaining'), '00:00:03:00');
      const tiles = await page.$$eval('[data-testid=mini-folder]', (els) =>
        els.map((e) => [e.dataset.folderId, e.dataset.active, e.dataset.playing, e.textContent]),
      );
      assert.deepEqual(tiles, [
        ['a', '1', '0', 'Opening'],
        ['b', '0', '0', 'Encore'],
      ]);
      assert.equal(await page.locator('[data-testid=mini-status]').count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('past the last cue shows no upcoming cue', async () => {
    const folders = show().folders;
    folders[0].ph = 100;
    const { page, close } = await env.open('/mini.html', host({ folders }));
    try {
      await until(async () => (await text(page, 'mini-next-name')) === 'no upcoming cue');
      assert.equal(await text(page, 'mini-next'), '—:—:—:—');
    } finally {
      await close();
    }
  });

  it('sends the actions of its buttons and tiles, and lights play and pause by the state', async () => {
    const { page, close } = await env.open('/mini.html', host());
    try {
      await page.waitForSelector('[data-testid=mini-folder][data-folder-id=b]');
      // The mock clock runs: play is lit; the published mode is "paused": pause is lit too.
      await page.waitForSelector('[data-testid=mini-play].lit');
      await page.waitForSelector('[data-testid=mini-pause].lit');
      assert.equal(await page.locator('[data-testid=mini-stop].lit').count(), 0);
      for (const id of ['mini-play', 'mini-pause', 'mini-stop', 'mini-ltc']) await page.click(`[data-testid=${id}]`);
      await page.click('[data-testid=mini-folder][data-folder-id=b]');
      await until(async () => (await sentOf(page, 'mini_cmd')).length === 5);
      assert.deepEqual(
        (await sentOf(page, 'mini_cmd')).map((a) => a.action),
        ['play', 'pause', 'stop', 'ltc:toggle', 'sel:b'],
      );
    } finally {
      await close();
    }
  });

  it('while LTC is on disables the transport, yet Space still sends play or pause', async () => {
    const { page, close } = await env.open('/mini.html', host({ ltc: { on: true, locked: false } }));
    try {
      await until(async () => (await page.textContent('.mini-ltc-value')) === '◐ WAITING…');
      for (const id of ['mini-play', 'mini-pause', 'mini-stop']) {
        assert.equal(await page.locator(`[data-testid=${id}]`).isDisabled(), true, id);
      }
      await page.keyboard.press('Space');
      await until(async () => (await sentOf(page, 'mini_cmd')).length === 1);
      // The mock clock runs, so Space asks for a pause; the main window decides.
      assert.deepEqual(await sentOf(page, 'mini_cmd'), [{ action: 'pause' }]);
    } finally {
      await close();
    }
  });

  it('enables its edit buttons by the state and the selection and sends numbered edits', async () => {
    const { page, errors, close } = await env.open('/mini.html', host());
    try {
      await page.waitForSelector('[data-testid=mini-folder]');
      const disabled = () =>
        page.$$eval('[data-testid^=mini-]', (els) =>
          els
            .filter((e) => ['undo', 'redo', 'copy', 'cut', 'paste', 'delete'].some((n) => e.dataset.testid === `mini-${n}`))
            .map((e) => [e.dataset.testid, e.disabled]),
        );
      assert.deepEqual(await disabled(), [
        ['mini-undo', false],
        ['mini-redo', true],
        ['mini-copy', true],
        ['mini-cut', true],
        ['mini-paste', true],
        ['mini-delete', true],
      ]);
      assert.equal(await page.getAttribute('[data-testid=mini-copy]', 'title'), 'Copy (Ctrl/Cmd+C)');
      assert.equal(await page.getAttribute('[data-testid=mini-redo]', 'title'), 'Redo (Shift+Ctrl/Cmd+Z)');

      await page.keyboard.press('Control+a');
      await until(async () => !(await page.locator('[data-testid=mini-copy]').isDisabled()));
      await page.click('[data-testid=mini-copy]');
      await page.keyboard.press('Shift+ArrowRight');
      await page.click('[data-testid=mini-undo]');
      await page.keyboard.press('Delete');
      await until(async () => (await sentOf(page, 'mini_edit')).length === 5);
      const edits = (await sentOf(page, 'mini_edit')).map((a) => JSON.parse(a.json));
      assert.deepEqual(edits, [
        { op: 'sel', ids: ['c1', 'c2'], n: 1 },
        { op: 'copy', ids: ['c1', 'c2'], n: 2 },
        { op: 'nudge', ids: ['c1', 'c2'], d: 30, n: 3 },
        { op: 'undo', n: 4 },
        { op: 'del', ids: ['c1', 'c2'], n: 5 },
      ]);
      // Deleted clips leave the selection at once.
      assert.deepEqual(await page.evaluate(() => window.__mini.sel()), []);
      assert.equal(await page.locator('[data-testid=mini-delete]').isDisabled(), true);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('paints the scope from its own scope_get poll', async () => {
    const scope = { ok: true, level: 0.5, wave: [[-0.5, 0.5], [-0.4, 0.4]], edges: 2400, looksLtc: true, device: 'In' };
    const { page, close } = await env.open('/mini.html', host({}, { replies: { scope_get: scope } }));
    try {
      await page.waitForSelector('[data-testid=mini-scope][data-ltc="1"][data-level="0.500"]');
      assert.deepEqual((await sentOf(page, 'scope_get'))[0], {});
    } finally {
      await close();
    }
  });

  it('pins by default and toggles the pin', async () => {
    const { page, close } = await env.open('/mini.html', host());
    try {
      assert.equal(await page.getAttribute('[data-testid=mini-pin]', 'aria-pressed'), 'true');
      await page.click('[data-testid=mini-pin]');
      assert.equal(await page.getAttribute('[data-testid=mini-pin]', 'aria-pressed'), 'false');
    } finally {
      await close();
    }
  });

  it('follows the main window language', async () => {
    const { page, close } = await env.open('/mini.html', host({ lang: 'de' }));
    try {
      // The tables other than English are still empty: the page's language is what shows it.
      await until(async () => (await page.evaluate(() => document.documentElement.lang)) === 'de');
    } finally {
      await close();
    }
  });

  for (const [w, h, px] of [
    [640, 400, 640 / 46],
    [300, 190, 9],
    [1600, 600, 24],
  ]) {
    it(`sizes its font to a ${w} × ${h} window`, async () => {
      const { page, close } = await env.open('/mini.html', host(), { viewport: { width: w, height: h } });
      try {
        await page.waitForSelector('.mini');
        const size = await page.$eval('.mini', (e) => parseFloat(getComputedStyle(e).fontSize));
        assert.ok(Math.abs(size - px) < 0.01, `${size} px`);
      } finally {
        await close();
      }
    });
  }

  const waiting = [
    ['the back end answers without a show yet', {}, 'Waiting for the show from Orvalis…'],
    ['mini_state fails', { failing: ['mini_state'] }, 'Connecting to Orvalis…'],
    ['there is no host', null, 'Connecting to Orvalis…'],
  ];
  for (const [name, mock, expected] of waiting) {
    it(`says so while ${name}`, async () => {
      const { page, errors, close } = await env.open('/mini.html', mock);
      try {
        if (mock) await until(async () => (await callsOf(page)).length >= 3);
        else await page.waitForTimeout(300);
        assert.equal(await text(page, 'mini-status'), expected);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});
