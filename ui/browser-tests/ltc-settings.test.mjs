// The LTC settings dialog in Chromium with the mock host: the device lists as the back end gives
// them, the channel choices of the chosen input, the delay rows, Save, and the measurement box.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { cornerFaults } from './corners.mjs';
import { callsOf, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();

const DEVICES = {
  inputs: [
    { name: 'Built-in Audio', channels: 2, is_default: true },
    { name: 'USB Interface', channels: 6, is_default: false },
  ],
  outputs: [
    { name: 'Headphones', channels: 2, is_default: false },
    { name: 'Speakers', channels: 2, is_default: true },
  ],
};

/** The main window with the LTC settings stored as `ltc`, the dialog opened from the Edit menu. */
async function openDialog({ ltc = {}, replies = {}, viewport } = {}) {
  const opened = await env.open(
    '/?debug',
    { replies: { audio_list_devices: DEVICES, web_local_ip: '192.168.1.20', ...replies } },
    viewport ? { viewport } : {},
  );
  const { page } = opened;
  await page.waitForSelector('[data-testid=app]');
  await until(() => page.evaluate(() => !!window.__ORVL__?.useStore));
  await inStore(page, (useStore, patch) => useStore.getState().updateLtc(patch), ltc);
  await page.click('[data-testid=menu-edit]');
  await page.locator('[data-testid=menu-pop-edit]').getByText('LTC / SMPTE Settings…').click();
  await page.waitForSelector('.ltc-settings');
  const options = (testid) => page.locator(`[data-testid=${testid}] option`).allTextContents();
  // The device scan has answered once the outputs are listed (an untouched "system default"
  // stays the system default, so no device is chosen for it).
  await until(async () => (await options('ltc-output')).some((text) => text.startsWith('Speakers')));
  return { ...opened, options };
}

/** The pixels of the page around the point (x, y), as `pixel(x, y)` -> [r, g, b] in page coordinates. */
async function pixelsAround(page, x, y, reach = 40) {
  const clip = { x: Math.max(0, Math.floor(x - reach)), y: Math.max(0, Math.floor(y - reach)), width: 2 * reach, height: 2 * reach };
  const shot = await page.screenshot({ clip });
  const { width, data } = await page.evaluate(async (b64) => {
    const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return { width: image.width, data: [...context.getImageData(0, 0, image.width, image.height).data] };
  }, shot.toString('base64'));
  return (px, py) => {
    const at = ((py - clip.y) * width + (px - clip.x)) * 4;
    return [data[at], data[at + 1], data[at + 2]];
  };
}

describe('LTC settings dialog', { timeout: 180000 }, () => {
  it('keeps a stored input that is not connected, first in the list, and saves the new choices', async () => {
    const { page, errors, close, options } = await openDialog({ ltc: { audioInput: 'Stage Box', channel: 'Input channel 1' } });
    try {
      assert.deepEqual(await options('ltc-input'), [
        '(system default)',
        'Stage Box (not connected)',
        'Built-in Audio — 2 ch (system default)',
        'USB Interface — 6 ch',
      ]);
      assert.equal(await page.locator('[data-testid=ltc-input]').inputValue(), 'Stage Box');
      assert.equal(await page.locator('[data-testid=ltc-this-ip]').textContent(), '192.168.1.20');

      await page.selectOption('[data-testid=ltc-input]', 'USB Interface');
      await until(async () => (await options('ltc-channel')).length === 9);
      assert.deepEqual((await options('ltc-channel')).slice(5), [
        'Input channel 6',
        'Stereo (1+2)',
        'Stereo (3+4)',
        'Stereo (5+6)',
      ]);
      await page.selectOption('[data-testid=ltc-channel]', 'Input channel 5');
      // One frame at the project's 30 fps.
      await page.click('[data-testid="ltc-delay-delayMs-+1f"]');
      assert.equal(await page.locator('[data-testid=ltc-delay-total]').textContent(), 'cues fire 33 ms earlier (≈ 1.0 frames)');
      // The store keeps its settings until Save.
      assert.equal(await inStore(page, (useStore) => useStore.getState().ltc.delayMs), 0);

      await page.click('[data-testid=ltc-save]');
      await page.waitForSelector('.ltc-settings', { state: 'detached' });
      const saved = await inStore(page, (useStore) => useStore.getState().ltc);
      assert.equal(saved.audioInput, 'USB Interface');
      assert.equal(saved.channel, 'Input channel 5');
      assert.equal(saved.delayMs, 33);
      assert.equal(saved.audioOutput, '', 'the untouched system default was pinned to a device');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // Once a device had been chosen, neither list offered "(system default)" again: the songs and
  // the LTC input stayed on that device even after the system's default moved.
  it('regression: both lists always offer "(system default)", and choosing it goes back to the default', async () => {
    const { page, errors, close, options } = await openDialog({
      ltc: { audioOutput: 'Headphones', audioInput: 'USB Interface', channel: 'Input channel 5' },
    });
    try {
      assert.deepEqual(await options('ltc-output'), [
        '(system default)',
        'Headphones — 2 ch',
        'Speakers — 2 ch (system default)',
      ]);
      assert.deepEqual(await options('ltc-input'), [
        '(system default)',
        'Built-in Audio — 2 ch (system default)',
        'USB Interface — 6 ch',
      ]);
      assert.equal(await page.locator('[data-testid=ltc-output]').inputValue(), 'Headphones');
      assert.equal(await page.locator('[data-testid=ltc-input]').inputValue(), 'USB Interface');

      await page.selectOption('[data-testid=ltc-output]', { label: '(system default)' });
      await page.selectOption('[data-testid=ltc-input]', { label: '(system default)' });
      // The default input has two channels: channel 5 gives way to the first.
      await until(async () => (await options('ltc-channel')).length === 3);
      await page.click('[data-testid=ltc-save]');
      await page.waitForSelector('.ltc-settings', { state: 'detached' });
      const saved = await inStore(page, (useStore) => useStore.getState().ltc);
      assert.deepEqual(
        [saved.audioOutput, saved.outputDeviceId, saved.audioInput, saved.inputDeviceId, saved.channel],
        ['', '', '', '', 'Input channel 1'],
      );
      // The songs' player is told to follow the default output again.
      await until(async () => {
        const outputs = (await callsOf(page)).filter((c) => c.cmd === 'music_set_output');
        return outputs.at(-1)?.args.name === '';
      });

      // Opened again, the lists still offer both ways, the default chosen.
      await page.click('[data-testid=menu-edit]');
      await page.locator('[data-testid=menu-pop-edit]').getByText('LTC / SMPTE Settings…').click();
      await until(async () => (await options('ltc-output')).some((text) => text.startsWith('Speakers')));
      assert.equal(await page.locator('[data-testid=ltc-output]').inputValue(), '');
      assert.equal(await page.locator('[data-testid=ltc-input]').inputValue(), '');
      assert.equal((await options('ltc-output'))[0], '(system default)');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // A new show runs at 30 fps while the LTC settings keep their default 25: saving the dialog
  // untouched used to switch the show to 25 fps and move every clip onto the new grid.
  it('Save without touching FRAMES keeps the show at its own rate; a chosen rate changes it', async () => {
    const { page, errors, close } = await openDialog();
    try {
      const show = () =>
        inStore(page, (useStore) => {
          const s = useStore.getState();
          return { fps: s.fps, frames: s.ltc.frames };
        });
      const before = await show();
      assert.deepEqual([before.fps, before.frames], [30, 25]);
      assert.equal(await page.locator('[data-testid=ltc-frames]').inputValue(), '30', 'the dialog shows the show’s rate');
      await page.click('[data-testid=ltc-save]');
      await page.waitForSelector('.ltc-settings', { state: 'detached' });
      assert.deepEqual(await show(), before);
      assert.equal((await callsOf(page)).filter((c) => c.cmd === 'tc_set_fps').length, 0);

      await page.click('[data-testid=menu-edit]');
      await page.locator('[data-testid=menu-pop-edit]').getByText('LTC / SMPTE Settings…').click();
      await page.selectOption('[data-testid=ltc-frames]', '25');
      await page.click('[data-testid=ltc-save]');
      await page.waitForSelector('.ltc-settings', { state: 'detached' });
      const after = await until(async () => {
        const now = await show();
        return now.fps === 25 ? now : null;
      });
      assert.equal(after.frames, 25);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('shows an unsure measurement in amber with its confidence and still applies it', async () => {
    const { page, errors, close } = await openDialog({
      replies: { ltc_measure: { advanceMs: 87.4, score: 0.5, ratio: 1.1, songT: 3, level: 0.2, method: 'clock' } },
    });
    try {
      assert.equal(await page.locator('[data-testid=ltc-measure-run]').isDisabled(), true);
      await inStore(page, (useStore) => {
        const s = useStore.getState();
        const id = s.addMusic({ name: 'Anthem', duration: 10, size: 1, peaks: [] });
        useStore.setState({
          musicLibrary: useStore.getState().musicLibrary.map((m) => (m.id === id ? { ...m, dataUrl: '@@AUDIO:abc@@' } : m)),
        });
        const folder = s.folders.find((f) => f.id === s.activeFolderId);
        const lane = folder.tracks.find((t) => t.kind === 'audio');
        const clipId = useStore.getState().placeMusicClip({ musicId: id }, lane.id, 0);
        useStore.getState().updateClip(clipId, { durationFrames: 250, audioOffset: 0 });
        useStore.getState().commitClip();
        useStore.setState({ currentFrame: 50, ltc: { ...useStore.getState().ltc, reading: true, locked: true } });
      });
      await page.click('[data-testid=ltc-measure-run]');
      const result = page.locator('[data-testid=ltc-measure-result]');
      await result.waitFor();
      assert.equal(
        await result.locator('span').textContent(),
        'LTC arrives 87 ms after the sound · confidence 50% — unsure, measure again while the music plays',
      );
      assert.match(await result.getAttribute('class'), /\bunsure\b/);
      const call = (await callsOf(page)).find((c) => c.cmd === 'ltc_measure');
      assert.equal(call.args.req.audioId, 'abc');
      assert.equal(call.args.req.channel, 'Input channel 2');
      assert.equal(call.args.req.ltcChannel, 'Input channel 1');

      await page.click('[data-testid=ltc-measure-apply]');
      assert.equal(await page.locator('[data-testid=ltc-delay-delayMs-input]').inputValue(), '87');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
  // A white arc stood out at the dialog's bottom-right corner (and top-left): the corner marks
  // took the text's colour, and their arc, cut down to the marks' size, ran outside the rounded
  // border.
  for (const viewport of [
    { width: 1280, height: 800 },
    { width: 1920, height: 1080 },
  ]) {
    it(`regression: no white arc at the dialog's corners at ${viewport.width}x${viewport.height}`, async () => {
      const { page, errors, close } = await openDialog({ viewport });
      try {
        await page.evaluate(() => document.fonts.ready);
        const { rect, radius, accent } = await page.evaluate(() => {
          const box = document.querySelector('.ltc-settings');
          const { x, y, width, height } = box.getBoundingClientRect();
          const hex = getComputedStyle(document.documentElement).getPropertyValue('--orange').trim();
          return {
            rect: { x, y, width, height },
            radius: parseFloat(getComputedStyle(box).borderBottomRightRadius),
            accent: [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)),
          };
        });
        for (const [which, x, y] of [
          ['top-left', rect.x, rect.y],
          ['bottom-right', rect.x + rect.width, rect.y + rect.height],
        ]) {
          const pixel = await pixelsAround(page, x, y);
          const hidden = await page.addStyleTag({ content: '.ltc-settings::before, .ltc-settings::after { display: none !important; }' });
          const bare = await pixelsAround(page, x, y);
          await hidden.evaluate((tag) => tag.remove());
          assert.deepEqual(cornerFaults(pixel, bare, which, rect, radius, accent).slice(0, 5), [], which);
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});
