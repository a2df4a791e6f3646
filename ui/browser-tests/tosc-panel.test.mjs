// The Mini TouchOSC panel in the real main page with the mock host: a layout fixture read through
// `touchosc_read` and Resolume's MIDI map from `resolume_midi_map`. A fader click gives its value
// to the selected cue, pager tabs switch pages, a stored geometry is clamped to the window and
// follows its resizes, the hit areas carry their marks, and a golden screenshot of the panel.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { callsOf, expectGolden, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const XML = readFileSync(new URL('./fixtures/tosc-panel.xml', import.meta.url), 'utf8');
const PATH = '/shows/panel.tosc';
const MODIFIED = 1700000000;
const VIEWPORT = { width: 1400, height: 900 };

const clip = (num, layer) => ({
  device: 'TouchOSC Bridge',
  kind: 'note',
  ch: 1,
  num,
  path: `/composition/layers/${layer}/clips/1/connect`,
  node: 'ParamEvent',
  behaviour: 0,
});

const MODE_PATH = '/composition/layers/1/video/effects/x/effect/mode';
// The pad of option 2 of an effect's mode: a cue choosing that option lights it.
const MODE_2 = { device: 'TouchOSC Bridge', kind: 'note', ch: 1, num: 60, path: MODE_PATH, node: 'ParamChoice', behaviour: 0, option: 2 };

const HOST = {
  replies: {
    touchosc_read: { path: PATH, name: 'panel.tosc', modified: MODIFIED, xml: XML },
    touchosc_modified: MODIFIED,
    resolume_midi_map: { preset: 'Show', app: 'Resolume', modified: 1, entries: [clip(36, 1), clip(50, 2), MODE_2] },
    midi_list: { ports: [], open: [] },
  },
};

/** The main page with the layout remembered as open; `geom` is a stored panel geometry. */
async function openPanel({ geom = null, viewport = VIEWPORT } = {}) {
  const opened = await env.open('/?debug', HOST, {
    viewport,
    beforeLoad: (page) =>
      page.addInitScript(
        ([path, stored]) => {
          localStorage.setItem('orvl.touchosc', JSON.stringify({ path, open: true }));
          if (stored) localStorage.setItem('orvl.toscWin', JSON.stringify(stored));
        },
        [PATH, geom],
      ),
  });
  await opened.page.waitForSelector('[data-testid=tosc-ctl]');
  return opened;
}

const controls = (page) =>
  page.$$eval('[data-testid=tosc-ctl]', (els) =>
    els.map((el) => ({ name: el.dataset.name, mapped: el.dataset.mapped, fb: el.dataset.fb, lit: el.classList.contains('lit') })),
  );

const panelBox = (page) => page.locator('[data-testid=tosc-panel]').boundingBox();

describe('Mini TouchOSC panel', () => {
  it('gives a vertical fader clicked a quarter below its top the value 0.75', async () => {
    const { page, errors, close } = await openPanel();
    try {
      const cueId = await inStore(page, (useStore) => {
        const id = useStore.getState().addCue({ name: 'Fade' });
        useStore.setState({ selectedCueId: id, selectedCueIds: [id], autoTrigger: true });
        return id;
      });
      await until(async () => (await page.textContent('[data-testid=tosc-hint]')).includes('Fade'));
      const fader = page.locator('[data-testid=tosc-ctl][data-name=Opacity]');
      const box = await fader.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 4);
      const cue = await until(() =>
        inStore(
          page,
          (useStore, id) => {
            const c = useStore.getState().cues[id];
            return c.oscAddress ? c : null;
          },
          cueId,
        ),
      );
      assert.equal(cue.oscAddress, '/composition/layers/1/video/opacity');
      assert.equal(cue.mode, 'float');
      assert.equal(cue.args.length, 1);
      assert.ok(Math.abs(Number(cue.args[0].value ?? cue.args[0]) - 0.75) < 0.01, JSON.stringify(cue.args));
      // The click flashes the control and the footer reports the assignment.
      assert.ok((await controls(page)).find((c) => c.name === 'Opacity').lit);
      assert.match(await page.getAttribute('[data-testid=tosc-hint]', 'class'), /ok/);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows a pager's second page only after its tab is clicked", async () => {
    const { page, errors, close } = await openPanel();
    try {
      const names = async () => (await controls(page)).map((c) => c.name).sort();
      assert.deepEqual(await names(), ['Main Go', 'Opacity', 'Spare', '__proto__']);
      await page.locator('[data-testid=tosc-tab]', { hasText: 'FX' }).click();
      await until(async () => (await names()).includes('FX Go'));
      assert.deepEqual(await names(), ['FX Go', 'Opacity', '__proto__']);
      await page.locator('[data-testid=tosc-tab]', { hasText: 'Main' }).click();
      await until(async () => (await names()).includes('Main Go'));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('clamps a stored geometry larger than the window and follows a window resize', async () => {
    const { page, errors, close } = await openPanel({ geom: { x: -200, y: -50, w: 5000, h: 4000 } });
    try {
      const bottom = await page.$eval('[data-testid=titlebar]', (el) => el.getBoundingClientRect().bottom);
      let box = await panelBox(page);
      assert.equal(box.x, 4);
      assert.equal(Math.round(box.y), Math.round(bottom));
      assert.equal(box.width, VIEWPORT.width - 8);
      assert.ok(box.y + box.height <= VIEWPORT.height - 4 + 0.5);

      // A window made smaller moves and shrinks the panel back inside.
      await page.setViewportSize({ width: 900, height: 600 });
      await until(async () => (await panelBox(page)).width === 892);
      box = await panelBox(page);
      assert.ok(box.x >= 4 && box.x + box.width <= 900 - 4 + 0.5);
      assert.ok(box.y + box.height <= 600 - 4 + 0.5);

      // A geometry moved by hand is stored 300 ms later; a resize of the window keeps it inside.
      await page.setViewportSize({ width: 1400, height: 900 });
      const head = await page.locator('[data-testid=tosc-head]').boundingBox();
      await page.mouse.move(head.x + 30, head.y + 10);
      await page.mouse.down();
      await page.mouse.move(head.x + 30 + 2000, head.y + 10 + 2000, { steps: 4 });
      await page.mouse.up();
      box = await panelBox(page);
      assert.equal(box.x + box.width, 1400 - 4);
      const storedX = () => page.evaluate(() => JSON.parse(localStorage.getItem('orvl.toscWin') ?? '{}').x);
      await until(async () => (await storedX()) === Math.round(box.x));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('marks mapped, unmapped and lit controls, a control named "__proto__" among them', async () => {
    const { page, errors, close } = await openPanel();
    try {
      await until(async () => (await controls(page)).some((c) => c.mapped === '1'));
      const byName = Object.fromEntries((await controls(page)).map((c) => [c.name, c]));
      assert.equal(byName['Main Go'].mapped, '1');
      assert.equal(byName['__proto__'].mapped, '1');
      assert.equal(byName.Spare.mapped, '0');
      assert.equal(byName.Opacity.mapped, '1');
      assert.match(await page.getAttribute('[data-testid=tosc-ctl][data-name="Spare"]', 'title'), /Not mapped in Resolume/);
      assert.match(await page.getAttribute('[data-testid=tosc-ctl][data-name="Main Go"]', 'title'), /\(MIDI\)/);
      assert.equal(await page.textContent('[data-testid=tosc-ctl][data-name="Main Go"]'), 'MIDI');
      assert.match(await page.textContent('[data-testid=tosc-mapline]'), /^4\/5 controls mapped/);

      assert.match(await page.getAttribute('[data-testid=tosc-ctl][data-name="__proto__"]', 'title'), /= 2 {2}\(MIDI\)/);

      // Selecting a cue that chooses option 2 lights that pad, on the tablet (channel 1 + 8) and here.
      assert.equal(byName['__proto__'].fb, '0');
      await inStore(
        page,
        (useStore, path) => {
          // The cue lights follow what a selected cue would send: it needs a connected output.
          const outs = useStore.getState().resolumeInstances.map((out) => ({ ...out, connected: true }));
          useStore.setState({ resolumeInstances: outs });
          const id = useStore.getState().addCue({ name: 'Mode 2', oscAddress: path, mode: 'trigger', args: [{ type: 'int', value: 2 }] });
          useStore.setState({ selectedCueId: id, selectedCueIds: [id] });
        },
        MODE_PATH,
      );
      await until(async () => (await controls(page)).find((c) => c.name === '__proto__').fb === '1');
      assert.equal((await controls(page)).filter((c) => c.fb === '1').length, 1);
      const lights = (await callsOf(page)).filter((c) => c.cmd === 'touchosc_lights');
      assert.deepEqual(lights.at(-1).args, { device: 'TouchOSC Bridge', msgs: [[0x98, 60, 127]] });
      // Lights off: the mark goes with them.
      await page.click('[data-testid=tosc-lights]');
      await until(async () => (await controls(page)).every((c) => c.fb === '0'));

      // A tablet press flashes its control.
      await page.evaluate(() => window.__emit('touchosc-midi', { kind: 'on', ch: 1, num: 36, val: 127, port: 'TouchOSC Bridge' }));
      await until(async () => (await controls(page)).find((c) => c.name === 'Main Go').lit);
      await until(async () => !(await controls(page)).find((c) => c.name === 'Main Go').lit);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('shows the read error and a short head in a narrow panel', async () => {
    const opened = await env.open('/?debug', { ...HOST, failing: ['touchosc_read'] }, {
      viewport: VIEWPORT,
      beforeLoad: (page) =>
        page.addInitScript(
          ([path]) => {
            localStorage.setItem('orvl.touchosc', JSON.stringify({ path, open: true }));
            localStorage.setItem('orvl.toscWin', JSON.stringify({ x: 100, y: 120, w: 360, h: 300 }));
          },
          [PATH],
        ),
    });
    const { page, errors, close } = opened;
    try {
      await page.waitForSelector('[data-testid=tosc-error]');
      assert.match(await page.textContent('[data-testid=tosc-error]'), /^Cannot read the layout: .*touchosc_read failed/);
      assert.equal(await page.locator('[data-testid=tosc-ctl]').count(), 0);
      assert.equal(await page.textContent('.tosc-title'), 'TOUCHOSC');
      // Narrow: the lights and open buttons show icons, their texts stay in the tooltips.
      assert.equal((await page.textContent('[data-testid=tosc-lights]')).trim(), '');
      // The hide button closes the panel.
      await page.click('[data-testid=tosc-hide]');
      await until(async () => (await page.locator('[data-testid=tosc-panel]').count()) === 0);
      assert.deepEqual(errors.filter((e) => !e.includes('touchosc_read')), []);
    } finally {
      await close();
    }
  });

  it('looks as it should', async () => {
    const { page, errors, close } = await openPanel({ geom: { x: 400, y: 120, w: 520, h: 430 } });
    try {
      await until(async () => (await controls(page)).some((c) => c.mapped === '1'));
      // Past the first flashes and with the connection dot settled.
      await page.waitForTimeout(600);
      const shot = await page.locator('[data-testid=tosc-panel]').screenshot();
      await expectGolden(page, 'tosc-panel.png', shot);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
