// The notes dialogs in Chromium with the mock host: the song notes diagram and the clip note,
// driven by real key presses and clicks, read back from the store and the page.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();

/**
 * The main window with a 4 s song: one block "Verse" (pinned at `pinned` seconds when given) and,
 * when `onTimeline`, a music clip of it on the first audio lane from frame 0 to 120 (30 fps).
 * `playhead` is the active folder's playhead. The notes dialog is open.
 */
async function openNotes({ onTimeline = true, playhead = 0, pinned = null } = {}) {
  const opened = await env.open('/?debug', {}, { viewport: { width: 1280, height: 800 } });
  const { page } = opened;
  await page.waitForSelector('[data-testid=app]');
  await until(() => page.evaluate(() => !!window.__ORVL__?.useStore?.getState()._transport));
  const songId = await inStore(
    page,
    (useStore, spec) => {
      const s = useStore.getState();
      const id = s.addMusic({ name: 'Anthem', duration: 4, size: 1, peaks: [] });
      s.setMusicNotes(id, [{ id: 'blk001', text: 'Verse', t: spec.pinned, children: [] }]);
      const folder = s.folders.find((f) => f.id === s.activeFolderId);
      if (spec.onTimeline) {
        const lane = folder.tracks.find((t) => t.kind === 'audio');
        const clipId = useStore.getState().placeMusicClip({ musicId: id }, lane.id, 0);
        useStore.getState().updateClip(clipId, { durationFrames: 120, audioOffset: 0 });
        useStore.getState().commitClip();
      }
      useStore.setState({ fps: 30, currentFrame: spec.playhead, folderPlayheads: { [folder.id]: spec.playhead } });
      useStore.getState().openMusicNotes(id);
      return id;
    },
    { onTimeline, playhead, pinned },
  );
  await page.waitForSelector('[data-testid=notes-dialog]');
  const blocks = () =>
    inStore(page, (useStore, id) => useStore.getState().musicLibrary.find((m) => m.id === id).notes, songId);
  const message = () => page.locator('[data-testid=notes-message]').textContent();
  return { ...opened, songId, blocks, message };
}

const transportMode = (page) => inStore(page, (useStore) => useStore.getState().transportMode);
const started = async (page) => (await callsOf(page)).some((call) => call.cmd === 'tc_start');

describe('song notes dialog', { timeout: 180000 }, () => {
  it('keeps Space outside a text field from the transport; once closed, Space plays again', async () => {
    const { page, errors, close } = await openNotes();
    try {
      await page.locator('.notes-help').click();
      await page.keyboard.press('Space');
      await page.keyboard.press('Backspace');
      await page.waitForTimeout(400);
      assert.equal(await started(page), false);
      assert.notEqual(await transportMode(page), 'playing');
      assert.equal(await page.locator('[data-testid=notes-dialog]').count(), 1);

      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid=notes-dialog]', { state: 'detached' });
      await page.keyboard.press('Space');
      await until(() => started(page));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('Escape in a text area ends editing without saving, a second Escape closes; Enter writes trimmed', async () => {
    const { page, errors, close, blocks } = await openNotes();
    try {
      await page.locator('[data-testid=notes-block-text]').click();
      const edit = page.locator('[data-testid=notes-block-text-edit]');
      assert.equal(await edit.evaluate((el) => el === document.activeElement && el.selectionEnd - el.selectionStart), 5);
      await page.keyboard.type('Chorus ');
      await page.keyboard.press('Escape');
      await edit.waitFor({ state: 'detached' });
      assert.equal((await blocks())[0].text, 'Verse');
      assert.equal(await page.locator('[data-testid=notes-dialog]').count(), 1);

      await page.locator('[data-testid=notes-block-text]').click();
      await page.keyboard.type('  Chorus  ');
      await page.keyboard.press('Enter');
      await until(async () => (await blocks())[0].text === 'Chorus');
      // Typed keys stayed in the field: neither Space nor the Backspace-free typing played.
      assert.equal(await started(page), false);

      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid=notes-dialog]', { state: 'detached' });
      assert.equal(await inStore(page, (useStore) => useStore.getState().musicNotesFor), null);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  for (const c of [
    { name: 'with the playhead past the clip', onTimeline: true, playhead: 200 },
    { name: 'with the song on no clip', onTimeline: false, playhead: 30 },
  ]) {
    it(`pinning ${c.name} shows the hint and changes nothing`, async () => {
      const { page, errors, close, blocks, message } = await openNotes(c);
      try {
        await page.locator('[data-testid=notes-block] [data-testid=notes-pin]').first().click();
        await until(async () => (await message()) === 'This song is not under the red playhead');
        assert.equal((await blocks())[0].t, null);
        assert.equal(await page.locator('[data-testid=notes-time]').count(), 0);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  it('pinning on the clip takes the song time and shows it as m:ss.s', async () => {
    const { page, errors, close, blocks } = await openNotes({ playhead: 98 });
    try {
      await page.locator('[data-testid=notes-block] [data-testid=notes-pin]').first().click();
      await until(async () => (await blocks())[0].t !== null);
      assert.ok(Math.abs((await blocks())[0].t - 98 / 30) < 0.002);
      assert.equal(await page.locator('[data-testid=notes-time]').textContent(), '⏱ 0:03.3');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('jumping to a pinned time while LTC is read shows the LTC hint and leaves the playhead', async () => {
    const { page, errors, close, message } = await openNotes({ pinned: 2.5, playhead: 10 });
    try {
      await inStore(page, (useStore) => useStore.setState({ ltc: { ...useStore.getState().ltc, reading: true } }));
      const seeksBefore = (await callsOf(page)).filter((call) => call.cmd === 'tc_seek').length;
      await page.locator('[data-testid=notes-time]').click();
      await until(async () => (await message()) === 'LTC drives the playhead — turn LTC off to move it');
      const state = await inStore(page, (useStore) => {
        const s = useStore.getState();
        return { current: s.currentFrame, folder: s.folderPlayheads[s.activeFolderId] };
      });
      assert.deepEqual(state, { current: 10, folder: 10 });
      assert.equal((await callsOf(page)).filter((call) => call.cmd === 'tc_seek').length, seeksBefore);

      // The message goes after 2.5 s; without LTC the same click moves the playhead to 2.5 s.
      await until(async () => (await message()) === '', { timeout: 4000 });
      await inStore(page, (useStore) => useStore.setState({ ltc: { ...useStore.getState().ltc, reading: false } }));
      await page.locator('[data-testid=notes-time]').click();
      await until(() =>
        inStore(page, (useStore) => {
          const s = useStore.getState();
          return s.folderPlayheads[s.activeFolderId] === 75 || s.currentFrame === 75;
        }),
      );
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('clip note dialog', { timeout: 180000 }, () => {
  /** The main window with one 150-frame cue clip carrying `note`, its note dialog open. */
  async function openClipNote(note) {
    const opened = await env.open('/?debug', {}, { viewport: { width: 1280, height: 800 } });
    const { page } = opened;
    await page.waitForSelector('[data-testid=app]');
    const clipId = await inStore(
      page,
      (useStore, text) => {
        const s = useStore.getState();
        const folder = s.folders.find((f) => f.id === s.activeFolderId);
        const cueId = s.addCue({ name: 'Strobe', oscAddress: '/composition/layers/2/clips/3/connect', durationFrames: 150 });
        const id = useStore.getState().placeClip(cueId, folder.tracks[0].id, 30);
        useStore.getState().setClipNote(id, text);
        useStore.getState().openClipNote(id);
        return id;
      },
      note,
    );
    await page.waitForSelector('[data-testid=clip-note-dialog]');
    const noteOf = () => inStore(page, (useStore, id) => useStore.getState().clips[id].note ?? null, clipId);
    return { ...opened, clipId, noteOf };
  }

  it('saving an empty note removes the note and the ✎ badge', async () => {
    const { page, errors, close, noteOf } = await openClipNote('Watch out');
    try {
      const badge = page.locator('[data-testid=clip] .clip-badge.note');
      await badge.waitFor();
      assert.match(await page.locator('[data-testid=clip-note-info]').textContent(), /^00:00:01:00 · .+ · \/composition\/layers\/2\/clips\/3\/connect$/);
      const area = page.locator('[data-testid=clip-note-text]');
      assert.deepEqual(
        await area.evaluate((el) => [el === document.activeElement, el.selectionStart, el.value.length]),
        [true, 9, 9],
      );
      await area.fill('   ');
      await page.locator('[data-testid=clip-note-save]').click();
      await page.waitForSelector('[data-testid=clip-note-dialog]', { state: 'detached' });
      assert.equal(await noteOf(), null);
      await badge.waitFor({ state: 'detached' });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('Escape in the text area closes without saving; Ctrl+Enter saves', async () => {
    const { page, errors, close, noteOf, clipId } = await openClipNote('Watch out');
    try {
      await page.keyboard.type(' twice');
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid=clip-note-dialog]', { state: 'detached' });
      assert.equal(await noteOf(), 'Watch out');

      await inStore(page, (useStore, id) => useStore.getState().openClipNote(id), clipId);
      await page.waitForSelector('[data-testid=clip-note-dialog]');
      await page.keyboard.type(' twice');
      await page.keyboard.press('Control+Enter');
      await page.waitForSelector('[data-testid=clip-note-dialog]', { state: 'detached' });
      assert.equal(await noteOf(), 'Watch out twice');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
