// The music library in the real main page with the mock host: songs made with sox come in
// through the file chooser and the drop zone (the mock back end stores them but analyses
// nothing, so the page decodes them), a drop of no audio file warns, and deleting asks only
// when clips use the song.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { callsOf, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const VIEWPORT = { width: 1600, height: 900 };

// The back end's audio store as far as an import needs it; no analysis, so the page decodes.
const AUDIO_HOST = {
  replies: { audio_begin: 'up-1', audio_chunk: null, audio_end: '00000000000000aa-100', audio_analyze: null },
};

let dir;
/** Sound files made once for the whole file: name → path. */
const made = {};
before(() => {
  dir = mkdtempSync(join(tmpdir(), 'orv-music-'));
  const sox = (name, args) => {
    made[name] = join(dir, name);
    const sound = name.startsWith('tone') ? ['2.5', 'sine', '440'] : ['1.2', 'sine', '660'];
    execFileSync('sox', ['-n', ...args, made[name], 'synth', ...sound]);
  };
  sox('tone.wav', ['-r', '44100', '-c', '1', '-b', '16']);
  sox('song.ogg', ['-r', '44100', '-c', '2']);
  sox('song.flac', ['-r', '48000', '-c', '2']);
});
after(() => rmSync(dir, { recursive: true, force: true }));

async function openLibrary() {
  const opened = await env.open('/?debug', AUDIO_HOST, { viewport: VIEWPORT });
  await opened.page.waitForSelector('[data-testid=music-library]');
  return opened;
}

const songs = (page) =>
  inStore(page, (useStore) =>
    useStore.getState().musicLibrary.map((s) => ({
      id: s.id,
      name: s.name,
      duration: s.duration,
      size: s.size,
      peaks: s.peaks.length,
      top: Math.max(...s.peaks),
      ref: s.dataUrl,
      mime: s.mime,
    })),
  );

/** Drops files (name, MIME type, bytes in base64) on the library's drop zone as the desktop would. */
const dropFiles = (page, files) =>
  page.evaluate((list) => {
    const data = new DataTransfer();
    for (const f of list) {
      data.items.add(new File([Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0))], f.name, { type: f.type }));
    }
    const zone = document.querySelector('[data-testid=music-drop]');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
    }
  }, files);

const fileOf = (name, type) => ({ name, type, b64: readFileSync(made[name]).toString('base64') });

describe('music library', { timeout: 360000 }, () => {
  // The waveform strip was drawn over the end of the size text ("12.3 M").
  it("shows each song's length and size whole, beside its waveform and not under it", async () => {
    for (const leftW of [290, 220]) {
      const opened = await env.open('/?debug', AUDIO_HOST, {
        viewport: VIEWPORT,
        beforeLoad: (page) => page.addInitScript((w) => localStorage.setItem('orvl.layout', JSON.stringify({ leftW: w })), leftW),
      });
      const { page, errors, close } = opened;
      try {
        await page.waitForSelector('[data-testid=music-library]');
        await inStore(page, (useStore) => {
          const peaks = Array.from({ length: 200 }, (_, i) => Math.abs(Math.sin(i / 5)));
          for (const [name, duration, size] of [['Intro', 245, 12_300_000], ['Long set', 3599, 812_400_000], ['Sting_without_any_blank_in_its_long_name', 4, 90_000]])
            useStore.getState().addMusic({ name, duration, size, peaks });
        });
        await until(async () => (await page.locator('[data-testid=music-meta]').count()) === 3);
        await page.evaluate(() => document.fonts.ready);
        const rows = await page.evaluate(() =>
          [...document.querySelectorAll('[data-testid=music-item]')].map((row) => {
            const meta = row.querySelector('[data-testid=music-meta]');
            const peaks = row.querySelector('[data-testid=music-peaks]').getBoundingClientRect();
            const range = document.createRange();
            range.selectNodeContents(meta);
            const clip = meta.getBoundingClientRect();
            const boxes = [...range.getClientRects()].filter((r) => r.width > 0);
            const box = row.getBoundingClientRect();
            const remove = row.querySelector('[data-testid=music-remove]').getBoundingClientRect();
            return {
              text: meta.textContent,
              // The row's own buttons stay inside it.
              inside: remove.right <= box.right && row.scrollWidth <= row.clientWidth,
              // Each piece of the text shows whole and is what the pointer finds at its middle.
              whole: boxes.every((r) => r.left >= clip.left - 0.5 && r.right <= clip.right + 0.5 && r.bottom <= clip.bottom + 0.5),
              free: boxes.every((r) => r.right <= peaks.left && meta.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))),
            };
          }),
        );
        assert.equal(rows.length, 3);
        for (const row of rows) {
          assert.match(row.text, /^\d+:\d\d · [\d.]+ MB$/);
          assert.ok(row.whole && row.free && row.inside, `${leftW} px: "${row.text}" ${JSON.stringify(row)}`);
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
  });

  it('imports a WAV from the chooser with its length, 1,600 peaks and the stored reference', async () => {
    const { page, errors, close } = await openLibrary();
    try {
      await page.setInputFiles('[data-testid=music-file-input]', made['tone.wav']);
      const [song] = await until(async () => {
        const list = await songs(page);
        return list.length === 1 ? list : null;
      });
      assert.equal(song.name, 'tone');
      assert.ok(Math.abs(song.duration - 2.5) < 0.01, String(song.duration));
      assert.equal(song.peaks, 1600);
      // sox makes its sine 3 dB below full scale.
      assert.ok(Math.abs(song.top - 0.705) < 0.02, `loudest peak ${song.top}`);
      assert.equal(song.size, readFileSync(made['tone.wav']).length);
      assert.equal(song.ref, '@@AUDIO:00000000000000aa-100@@');
      const calls = await callsOf(page);
      assert.deepEqual(
        calls.filter((c) => c.cmd === 'audio_analyze').map((c) => c.args),
        [{ id: '00000000000000aa-100', peaks: 1600 }],
      );
      await until(() => page.locator('[data-testid=music-item]').count());
      assert.equal(await page.locator('[data-testid=music-meta]').textContent(), '0:02 · 0.2 MB');
      assert.equal(await page.locator('[data-testid=music-drop]').textContent(), 'Drop audio files here (WAV, AIFF, MP3, …)');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('warns "Not an audio file" for a text file alone and takes only the WAV of a text file and a WAV', async () => {
    const { page, errors, close } = await openLibrary();
    try {
      const text = { name: 'setlist.txt', type: 'text/plain', b64: Buffer.from('1. Intro\n').toString('base64') };
      await dropFiles(page, [text]);
      await page.waitForSelector('[data-testid=dialog]');
      assert.equal(await page.locator('[data-testid=dialog-title]').textContent(), 'Not an audio file');
      await page.click('[data-testid=dialog-ok]');
      assert.deepEqual(await songs(page), []);
      assert.equal((await callsOf(page)).filter((c) => c.cmd === 'audio_begin').length, 0);

      await dropFiles(page, [text, fileOf('tone.wav', 'audio/wav')]);
      await until(async () => (await songs(page)).length === 1);
      assert.deepEqual(
        (await songs(page)).map((s) => s.name),
        ['tone'],
      );
      assert.equal(await page.locator('[data-testid=dialog]').count(), 0);
      assert.equal((await callsOf(page)).filter((c) => c.cmd === 'audio_begin').length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('imports Ogg and FLAC files through the page decoder, in name order', async () => {
    const { page, errors, close } = await openLibrary();
    try {
      await dropFiles(page, [fileOf('song.ogg', ''), fileOf('song.flac', '')]);
      const list = await until(async () => {
        const now = await songs(page);
        return now.length === 2 ? now : null;
      });
      assert.deepEqual(
        list.map((s) => [s.mime, s.peaks]),
        [
          ['audio/flac', 1600],
          ['audio/ogg', 1600],
        ],
      );
      for (const s of list) {
        assert.ok(Math.abs(s.duration - 1.2) < 0.05, `${s.mime}: ${s.duration}`);
        assert.ok(s.top > 0.6, `${s.mime}: loudest peak ${s.top}`);
      }
      assert.equal(await page.locator('[data-testid=dialog]').count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('deletes a song no clip uses at once and asks before deleting one with clips', async () => {
    const { page, errors, close } = await openLibrary();
    try {
      const [free, used] = await inStore(page, (useStore) => {
        const s = useStore.getState();
        const free = s.addMusic({ name: 'Free', duration: 3, size: 1000, peaks: [0.2, 0.8] });
        const used = s.addMusic({ name: 'Used', duration: 3, size: 1000, peaks: [0.5] });
        const lane = s.folders.find((f) => f.id === s.activeFolderId).tracks.find((t) => t.kind === 'audio').id;
        useStore.getState().placeMusicClip({ musicId: used }, lane, 0);
        useStore.getState().placeMusicClip({ musicId: used }, lane, 200);
        return [free, used];
      });
      const remove = (id) => page.click(`[data-music-id="${id}"] [data-testid=music-remove]`);

      await remove(free);
      await until(async () => (await songs(page)).length === 1);
      assert.equal(await page.locator('[data-testid=dialog]').count(), 0);

      await remove(used);
      await page.waitForSelector('[data-testid=dialog]');
      assert.equal(await page.locator('[data-testid=dialog-title]').textContent(), 'Delete music?');
      assert.match(await page.locator('[data-testid=dialog-message]').textContent(), /used by 2 clips/);
      await page.click('[data-testid=dialog-no]');
      assert.deepEqual(
        (await songs(page)).map((s) => s.id),
        [used],
      );

      await remove(used);
      await page.click('[data-testid=dialog-yes]');
      await until(async () => (await songs(page)).length === 0);
      const musicClips = await inStore(
        page,
        (useStore) => Object.values(useStore.getState().clips).filter((c) => c.isMusic).length,
      );
      assert.equal(musicClips, 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('drags a song onto an audio lane, toggles it with Ctrl and renames it in place', async () => {
    const { page, errors, close } = await openLibrary();
    try {
      const { id, url } = await inStore(
        page,
        (useStore, b64) => {
          const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
          const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
          const song = { name: 'Walk-in', duration: 2.5, size: 2000, peaks: [0.4], url, mime: 'audio/wav' };
          return { id: useStore.getState().addMusic({ ...song, dataUrl: '@@AUDIO:ab-1@@' }), url };
        },
        readFileSync(made['tone.wav']).toString('base64'),
      );
      const item = page.locator(`[data-music-id="${id}"]`);
      const box = await item.boundingBox();
      const { lane, height } = await inStore(page, (useStore) => {
        const s = useStore.getState();
        const tracks = s.folders.find((f) => f.id === s.activeFolderId).tracks;
        return { lane: tracks.findIndex((t) => t.kind === 'audio'), height: s.trackHeight };
      });
      const content = await page.locator('[data-testid=timeline-content]').boundingBox();
      await page.mouse.move(box.x + 20, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + 23, box.y + box.height / 2 + 1);
      assert.equal(await page.locator('.drag-ghost').count(), 0, 'no drag within 5 px');
      await page.mouse.move(content.x + 200, content.y + lane * height + height / 2, { steps: 8 });
      await page.mouse.up();
      const clips = await until(async () => {
        const list = await inStore(page, (useStore) => Object.values(useStore.getState().clips).filter((c) => c.isMusic));
        return list.length === 1 ? list : null;
      });
      assert.equal(clips[0].musicId, id);
      assert.equal(clips[0].audioUrl, url);
      assert.equal(await inStore(page, (useStore) => useStore.getState().focusedPanel), 'music');

      await page.keyboard.down('Control');
      await item.click();
      await page.keyboard.up('Control');
      assert.equal(await page.locator('[data-testid=music-sel-bar]').count(), 1);
      assert.deepEqual(await inStore(page, (useStore) => useStore.getState().selectedMusicIds), [id]);

      await item.dblclick();
      await page.fill('[data-testid=music-rename]', 'Walk-out');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('[data-testid=music-name]').textContent(), 'Walk-in');
      await item.dblclick();
      await page.fill('[data-testid=music-rename]', '');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('[data-testid=music-name]').textContent(), 'Walk-in');
      await item.dblclick();
      await page.fill('[data-testid=music-rename]', 'Walk-out');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('[data-testid=music-name]').textContent(), 'Walk-out');
      const clipName = await inStore(page, (useStore) => Object.values(useStore.getState().clips).find((c) => c.isMusic).name);
      assert.equal(clipName, 'Walk-out');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
