// Japanese, Korean and Chinese in the real main page with the mock host: the page's font list
// must reach real CJK glyphs (Debian's fonts-noto-cjk here), never missing-glyph boxes. A golden
// screenshot of the main window with a small show in each of the four languages, and a glyph
// check that compares a sample with as many unassigned code points, which every font draws as
// its missing-glyph box. The check is shown to fail in a Chromium whose fontconfig knows no CJK
// font.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { drawnAsBoxes, latinOnlyFontconfig, measureGlyphs, SAMPLES } from './glyphs.mjs';
import { expectGolden, inStore, launchChromium, openPage, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();

const VIEWPORT = { width: 1280, height: 800 };

/** The main page in `lang`, chosen as a user's stored choice before the page loads. */
async function openIn(browser, origin, lang) {
  const opened = await openPage(browser, origin, '/?debug', {}, {
    viewport: VIEWPORT,
    beforeLoad: (page) => page.addInitScript((code) => localStorage.setItem('orvl.lang', code), lang),
  });
  await opened.page.waitForSelector('[data-testid=app]');
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

/** A second folder and four cues on three lanes of the first, none selected. */
const seedShow = (page) =>
  inStore(page, (useStore) => {
    const s = useStore.getState();
    const first = s.activeFolderId;
    s.addFolder('Encore');
    useStore.getState().setActiveFolder(first);
    const lanes = useStore.getState().folders.find((f) => f.id === first).tracks;
    const clips = [
      ['Intro', 0, 0, 90, '#3aa876'],
      ['Strobe', 1, 45, 40, '#e0475b'],
      ['Wash', 2, 120, 300, '#5b6cff'],
      ['Outro', 0, 600, 150, '#d9a13b'],
    ];
    for (const [name, lane, start, length, color] of clips) {
      const cueId = useStore.getState().addCue({ name, durationFrames: length, color });
      useStore.getState().placeClip(cueId, lanes[lane].id, start);
    }
    useStore.getState().selectClip(null);
  });

describe('CJK text in the main window', { timeout: 540000 }, () => {
  for (const lang of Object.keys(SAMPLES)) {
    it(`draws ${lang} with real glyphs and matches the golden screenshot`, async () => {
      const { page, errors, close } = await openIn(env.browser, env.origin, lang);
      try {
        assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
        const widths = await page.evaluate(measureGlyphs, SAMPLES[lang]);
        assert.ok(
          !drawnAsBoxes(widths),
          `"${SAMPLES[lang]}" is drawn as missing-glyph boxes (${JSON.stringify(widths)}): ` +
            'is fonts-noto-cjk installed (scripts/setup.sh)?',
        );
        await seedShow(page);
        await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 300))));
        await expectGolden(page, `cjk-main-${lang}.png`, await page.screenshot({ animations: 'disabled' }));
        assert.deepEqual(await page.evaluate(() => window.__ORVL__.i18n.missingKeys()), []);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  // The same check in a Chromium whose fontconfig sees only DejaVu (no CJK, and nothing else to
  // fall back to): every sample must then count as boxes, or the check above could never fail.
  it('counts every sample as boxes when the system has no CJK font', async () => {
    const fontconfig = latinOnlyFontconfig();
    const bare = await launchChromium([], { env: { ...process.env, FONTCONFIG_FILE: fontconfig.file } });
    try {
      for (const lang of Object.keys(SAMPLES)) {
        const { page, close } = await openIn(bare, env.origin, lang);
        try {
          const widths = await page.evaluate(measureGlyphs, SAMPLES[lang]);
          assert.ok(drawnAsBoxes(widths), `${lang} without CJK fonts: ${JSON.stringify(widths)}`);
        } finally {
          await close();
        }
      }
    } finally {
      await bare.close();
      fontconfig.remove();
    }
  });
});
