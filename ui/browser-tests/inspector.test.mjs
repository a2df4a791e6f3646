// The inspector in the real main page with the mock host: the Float value field editing the
// keyframe picked on the timeline or else the cue's argument, the address picker fed by fake
// "osc-in" events, and Play Now on a cue whose clips are all hidden. Gestures go through page.mouse.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { callsOf, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const RESULTS = fileURLToPath(new URL('../test-results/', import.meta.url));
const VIEWPORT = { width: 1600, height: 1000 };
const OPACITY_1 = '/composition/layers/1/video/opacity';
const OPACITY_2 = '/composition/layers/2/video/opacity';

async function openApp() {
  const opened = await env.open('/?debug', {}, { viewport: VIEWPORT });
  await opened.page.waitForSelector('[data-testid=inspector]');
  return opened;
}

/** A Float cue on the first OSC-capable lane of the active folder, with `clips` clips of 4 s. */
const seedFloatCue = (page, options) =>
  inStore(
    page,
    (useStore, { address, clips, keyframes, hidden }) => {
      const s = useStore.getState();
      const folder = s.folders.find((f) => f.id === s.activeFolderId);
      const lane = folder.tracks.find((track) => track.kind !== 'audio');
      const cueId = s.addCue({ name: 'Fader', oscAddress: address, mode: 'float' });
      useStore.getState().setCueMode(cueId, 'float');
      useStore.getState().updateCue(cueId, { oscAddress: address, args: [{ type: 'float', value: 0.25 }] });
      const clipIds = [];
      for (let i = 0; i < clips; i += 1) {
        const id = useStore.getState().placeClip(cueId, lane.id, 50 + i * 200);
        useStore.getState().updateClip(id, { durationFrames: 100, keyframes });
        if (hidden) useStore.getState().setClipsHidden([id], true);
        clipIds.push(id);
      }
      useStore.getState().setTrackHeight(90);
      useStore.getState().setZoom(6);
      return { cueId, clipIds };
    },
    options,
  );

/** Lets the last animation frame's write land. */
const twoFrames = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

/** Clicks the range input at `fraction` of its width. */
async function clickSlider(page, fraction) {
  await page.getByTestId('insp-value-slider').scrollIntoViewIfNeeded();
  const box = await page.getByTestId('insp-value-slider').boundingBox();
  // A range thumb is about 16 px wide; its centre runs from 8 px to width − 8 px.
  await page.mouse.click(box.x + 8 + (box.width - 16) * fraction, box.y + box.height / 2);
  await twoFrames(page);
}

describe('inspector', { timeout: 360000 }, () => {
  it('the Float slider edits keyframe #2 once it is selected on the timeline, else the cue argument', async () => {
    const { page, errors, close } = await openApp();
    try {
      const keyframes = [
        { t: 0, v: 0 },
        { t: 0.5, v: 0.2 },
        { t: 1, v: 1 },
      ];
      const { cueId, clipIds } = await seedFloatCue(page, { address: OPACITY_1, clips: 1, keyframes });
      const editor = page.locator(`[data-clip-id="${clipIds[0]}"] [data-testid=kf-editor]`).or(page.getByTestId('kf-editor')).first();
      await editor.waitFor();
      const box = await editor.boundingBox();
      // Keyframe #2 sits at t 0.5, v 0.2 of the editor (2 px of padding on each side).
      await page.mouse.click(box.x + 2 + (box.width - 4) * 0.5, box.y + 2 + (box.height - 4) * 0.8);
      await until(() => inStore(page, (useStore) => useStore.getState().selectedKeyframe?.index === 1));
      await page.waitForSelector('[data-testid=insp-value][data-keyframe="1"]');
      assert.match(await page.getByTestId('insp-value').innerText(), /keyframe #2/);

      await clickSlider(page, 0.75);
      const edited = await inStore(
        page,
        (useStore, ids) => {
          const s = useStore.getState();
          return { points: s.clips[ids.clipId].keyframes, args: s.cues[ids.cueId].args };
        },
        { clipId: clipIds[0], cueId },
      );
      assert.ok(Math.abs(edited.points[1].v - 0.75) < 0.03, `keyframe #2 at ${edited.points[1].v}`);
      assert.deepEqual([edited.points[0].v, edited.points[2].v], [0, 1]);
      assert.deepEqual(edited.args, [{ type: 'float', value: 0.25 }]);

      // Without a selected keyframe the same slider edits the cue's own argument.
      await inStore(page, (useStore) => useStore.getState().setSelectedKeyframe(null, null));
      await page.waitForSelector('[data-testid=insp-value][data-keyframe=""]');
      await clickSlider(page, 0.4);
      const after = await inStore(
        page,
        (useStore, ids) => {
          const s = useStore.getState();
          return { points: s.clips[ids.clipId].keyframes, args: s.cues[ids.cueId].args };
        },
        { clipId: clipIds[0], cueId },
      );
      assert.equal(after.args[0].type, 'float');
      assert.ok(Math.abs(after.args[0].value - 0.4) < 0.03, `argument at ${after.args[0].value}`);
      assert.deepEqual(after.points, edited.points);

      // A drag ended by Escape puts back the value of the press.
      const slider = await page.getByTestId('insp-value-slider').boundingBox();
      const y = slider.y + slider.height / 2;
      await page.mouse.move(slider.x + 8 + (slider.width - 16) * 0.4, y);
      await page.mouse.down();
      await page.mouse.move(slider.x + 8 + (slider.width - 16) * 0.9, y, { steps: 5 });
      await twoFrames(page);
      const dragged = await inStore(page, (useStore, id) => useStore.getState().cues[id].args[0].value, cueId);
      assert.ok(dragged > 0.8, `dragged to ${dragged}`);
      await page.keyboard.press('Escape');
      await page.mouse.move(slider.x + 8 + (slider.width - 16) * 0.95, y, { steps: 2 });
      await page.mouse.up();
      await twoFrames(page);
      const restored = await inStore(page, (useStore, id) => useStore.getState().cues[id].args[0].value, cueId);
      assert.equal(restored, after.args[0].value);
      mkdirSync(RESULTS, { recursive: true });
      await page.getByTestId('slot-inspector').screenshot({ path: `${RESULTS}inspector-float.png` });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('the picker never lists a fader heard in its first second, lists one touched later, and a click assigns it', async () => {
    const { page, errors, close } = await openApp();
    try {
      const { cueId } = await seedFloatCue(page, { address: '', clips: 0, keyframes: [] });
      await inStore(
        page,
        (useStore, id) => {
          const s = useStore.getState();
          useStore.setState({
            resolumeInstances: s.resolumeInstances.map((out, i) => (i === 0 ? { ...out, connected: true } : out)),
          });
          useStore.getState().setAutoTrigger(true);
          useStore.getState().setSelectedCueIds([id]);
        },
        cueId,
      );
      const pick = await page.waitForSelector('[data-testid=insp-pick]:not([disabled])');
      await pick.scrollIntoViewIfNeeded();
      const box = await pick.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForSelector('[data-testid=osc-picker]');

      const emit = (address, value) =>
        page.evaluate(
          ([a, v]) => window.__emit('osc-in', { address: a, args: [v], from: '127.0.0.1:7001' }),
          [address, value],
        );
      // Resolume streams layer 1's fader while the picker opens: background, never listed.
      for (let i = 0; i < 4; i += 1) {
        await emit(OPACITY_1, 0.1 * (i + 1));
        await page.waitForTimeout(150);
      }
      await page.waitForTimeout(1100);
      await emit(OPACITY_1, 0.9);
      await emit(OPACITY_2, 0.6);
      await page.waitForSelector(`[data-testid=picker-row][data-address="${OPACITY_2}"]`);
      await page.waitForTimeout(300);
      const listed = await page.locator('[data-testid=picker-row]').evaluateAll((rows) => rows.map((r) => r.dataset.address));
      assert.deepEqual(listed, [OPACITY_2]);

      const listedRow = page.locator(`[data-testid=picker-row][data-address="${OPACITY_2}"]`);
      await listedRow.scrollIntoViewIfNeeded();
      const row = await listedRow.boundingBox();
      await page.mouse.click(row.x + row.width / 2, row.y + row.height / 2);
      const assigned = await until(() =>
        inStore(
          page,
          (useStore, id) => {
            const s = useStore.getState();
            return s.cues[id].oscAddress ? { address: s.cues[id].oscAddress, open: s.oscPickerOpen } : null;
          },
          cueId,
        ),
      );
      assert.deepEqual(assigned, { address: OPACITY_2, open: false });
      assert.equal(await page.$('[data-testid=osc-picker]'), null);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('Play Now on a cue whose clips are all hidden plays nothing and logs', async () => {
    const { page, errors, close } = await openApp();
    try {
      const { cueId } = await seedFloatCue(page, { address: OPACITY_1, clips: 2, keyframes: [], hidden: true });
      await inStore(page, (useStore, id) => useStore.getState().setSelectedCueIds([id]), cueId);
      const before = (await callsOf(page)).length;
      const button = await page.waitForSelector('[data-testid=insp-play-now]');
      await button.scrollIntoViewIfNeeded();
      const box = await button.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      const logged = await until(() =>
        inStore(page, (useStore) => useStore.getState().oscLog.find((entry) => entry.dir === '!' && entry.msg.includes('Fader'))),
      );
      assert.match(logged.msg, /all of its clips in this folder are hidden/);
      await page.waitForTimeout(200);
      const sent = (await callsOf(page)).slice(before).map((call) => call.cmd);
      assert.deepEqual(
        sent.filter((cmd) => cmd === 'osc_send' || cmd === 'tc_start'),
        [],
      );
      assert.equal(await inStore(page, (useStore) => useStore.getState().transportMode), 'stopped');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
