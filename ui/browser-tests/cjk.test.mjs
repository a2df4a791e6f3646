// Japanese, Korean and Chinese in the real main page with the mock host: the page's font list
// must reach real CJK glyphs (Debian's fonts-noto-cjk here), never missing-glyph boxes. A golden
// screenshot of the main window with a small show in each of the four languages, and a glyph
// check that compares a sample with as many unassigned code points, which every font draws as
// its missing-glyph box. The check is shown to fail in a Chromium whose fontconfig knows no CJK
// font.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { expectGolden, inStore, launchChromium, openPage, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();

const VIEWPORT = { width: 1280, height: 800 };

// A short phrase of each language in its own script; the space in the Korean one stays a space
// in the text it is compared with.
const SAMPLES = {
  ja: 'キュー再生',
  ko: '큐 재생',
  'zh-CN': '提示点',
  'zh-TW': '提示點',
};

/**
 * Runs in the page: how `sample` is drawn in the page's font at 40 px, next to the same text with
 * every character beyond ASCII replaced by U+0378, a code point Unicode leaves unassigned, so no
 * font has a glyph for it and it is drawn as the missing-glyph box. Gives both advance widths
 * (laid out in the page) and whether both draw the same pixels (on a canvas in the same font).
 * The width alone cannot tell: Noto Sans CJK draws its box, like its ideographs, one em wide.
 */
function measureGlyphs(sample) {
  const family = getComputedStyle(document.documentElement).getPropertyValue('--font-app');
  const measure = (text) => {
    const span = document.createElement('span');
    span.textContent = text;
    span.style.cssText = `position:absolute;left:0;top:0;visibility:hidden;white-space:pre;font:400 40px ${family}`;
    document.body.append(span);
    const width = span.getBoundingClientRect().width;
    span.remove();
    return width;
  };
  const draw = (text, width) => {
    const canvas = document.createElement('canvas');
    canvas.width = Math.ceil(width) + 20;
    canvas.height = 80;
    canvas.style.cssText = 'position:absolute;left:0;top:0;visibility:hidden';
    document.body.append(canvas);
    const ctx = canvas.getContext('2d');
    ctx.font = `400 40px ${family}`;
    ctx.fillText(text, 10, 56);
    const pixels = canvas.toDataURL();
    canvas.remove();
    return pixels;
  };
  const boxes = [...sample].map((ch) => (ch.codePointAt(0) > 0x7f ? '\u0378' : ch)).join('');
  const widths = { sample: measure(sample), boxes: measure(boxes) };
  const width = Math.max(widths.sample, widths.boxes);
  return { ...widths, sameInk: draw(sample, width) === draw(boxes, width) };
}

/** Drawn as boxes: as wide as the boxes and the very same pixels. */
const drawnAsBoxes = ({ sample, boxes, sameInk }) => Math.abs(sample - boxes) < 0.5 && sameInk;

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

describe('CJK text in the main window', { timeout: 180000 }, () => {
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
    const dir = mkdtempSync(join(tmpdir(), 'orv-nocjk-'));
    writeFileSync(
      join(dir, 'fonts.conf'),
      `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>${dir}/cache</cachedir>
</fontconfig>
`,
    );
    const bare = await launchChromium([], { env: { ...process.env, FONTCONFIG_FILE: join(dir, 'fonts.conf') } });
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
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
