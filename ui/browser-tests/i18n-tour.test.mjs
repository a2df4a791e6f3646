// Every language, every view: the main window at its smallest size (1100 x 700) with the mock
// host and a small show is walked through each menu, panel, dialog, context menu and inspector
// view, then the mini page follows it through the mini state. A text nobody wrote shows as its
// key; a label too long for its box shows as a scroll width beyond the client width; the texts
// the back end shows itself must arrive in the chosen language.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { callsOf, inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();
const VIEWPORT = { width: 1100, height: 700 };
const LANGS = ['en', 'vi', 'ja', 'ko', 'zh-CN', 'zh-TW', 'de', 'fr', 'es', 'it', 'pt'];
// The languages in Latin script whose labels run longer than English's: checked for cut labels.
const MEASURED = new Set(['de', 'fr', 'es', 'it', 'pt', 'vi']);
const NATIVE_KEY_COUNT = 20;

// Areas whose labels must fit their boxes.
const AREAS = {
  titlebar: '[data-testid=titlebar]',
  toolbar: '[data-testid=toolbar]',
  recbar: '[data-testid=rec-bar]',
  counters: '[data-testid=counters-bar]',
  menu: '[data-testid^=menu-pop-], [data-testid=context-menu]',
};

// Elements that cut or scroll their text by design; a cut there is not a clipped label.
const BY_DESIGN = [
  // The show's file name in the title bar: the user's own name, cut with an ellipsis.
  '[data-testid=chip-file]',
  // Recent files in the File menu: the user's own file names, cut with an ellipsis.
  '[data-testid=menu-recent]',
  '[data-testid=menu-recent] *',
  // The name of the next cue in the counters: the user's own cue name, cut with an ellipsis.
  '[data-testid=counter-next-name]',
  // The counters row scrolls sideways when the window is too narrow for it (English included
  // at this size); its captions and readouts are still measured.
  '[data-testid=counters-bar]',
  // The REC bar ends at the timeline view's right edge and scrolls its chips sideways.
  '[data-testid=rec-bar]',
  // Text fields and pickers scroll their value; their own box is not a label.
  'input',
  'textarea',
  'select',
].join(', ');

/**
 * In the page: the elements of `areas` with text whose content is wider than their box (1 px
 * allowed for rounding), innermost only, each with its text and the key it most likely shows.
 * Inline boxes have no client width and are measured through the block that holds them.
 */
function clippedLabels({ areas, byDesign }) {
  // The key of a text: the longest text of the table the element's text holds.
  const { i18n } = window.__ORVL__;
  const table = i18n
    .keysOf(i18n.getLang())
    .map((key) => [key, i18n.t(key)])
    .filter(([, text]) => text.length > 1 && !text.includes('{'));
  const keyOf = (text) => {
    let best = null;
    for (const entry of table) if (text.includes(entry[1]) && (!best || entry[1].length > best[1].length)) best = entry;
    return best?.[0] ?? null;
  };
  const found = [];
  for (const [area, selector] of Object.entries(areas)) {
    for (const root of document.querySelectorAll(selector)) {
      const elements = [root, ...root.querySelectorAll('*')];
      const over = elements.filter((el) => {
        if (el.matches(byDesign) || el.clientWidth === 0 || el.getClientRects().length === 0) return false;
        if (!el.textContent.trim()) return false;
        if (el.scrollWidth > el.clientWidth + 1) return true;
        // A box that hides its overflow and packs its content to the end spills at its start,
        // where the scroll width does not count it.
        if (getComputedStyle(el).overflowX === 'visible') return false;
        const left = el.getBoundingClientRect().left;
        return [...el.children].some((child) => child.getBoundingClientRect().left < left - 1);
      });
      for (const el of over) {
        if (over.some((other) => other !== el && el.contains(other))) continue;
        const text = el.textContent.trim().replace(/\s+/g, ' ');
        found.push({ area, key: keyOf(text), text, scroll: el.scrollWidth, client: el.clientWidth });
      }
    }
  }
  return found;
}

/** In the page: texts shown (or given as tooltip, label or placeholder) that are a bare key. */
function bareKeys(namespaces) {
  const pattern = new RegExp(`^(${namespaces.join('|')})\\.[A-Za-z0-9_]+$`);
  const seen = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    if (pattern.test(text)) seen.add(text);
  }
  for (const el of document.querySelectorAll('[title], [aria-label], [placeholder]')) {
    for (const name of ['title', 'aria-label', 'placeholder']) {
      const value = el.getAttribute(name)?.trim();
      if (value && pattern.test(value)) seen.add(value);
    }
  }
  return [...seen];
}

/**
 * In the page: opens the context menu of the first element matching `selector`, as a right
 * press near its left edge does. The element is scrolled into view first and the scroll let
 * settle, since a scroll closes the menu.
 */
async function openContextMenu(selector) {
  const el = document.querySelector(selector);
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
  const box = el.getBoundingClientRect();
  const at = { clientX: box.x + Math.min(box.width / 2, 12), clientY: box.y + box.height / 2 };
  el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, ...at }));
}

/** Two animation frames: a store change has been drawn. */
const settle = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

/** The page's own text lookup: `key` in the current language. */
const tr = (page, key, params) => page.evaluate(([k, p]) => window.__ORVL__.i18n.t(k, p), [key, params]);

/**
 * The small show of the tour: two folders, a Trigger, a Piano and a Float cue with clips (the
 * Float one with keyframes, the Trigger one with a note), a song with notes and a waveform on
 * the audio lane, and three OSC outputs.
 */
const seedShow = (page) =>
  inStore(page, (useStore) => {
    const store = () => useStore.getState();
    store().setZoom(4);
    store().setTrackHeight(44);
    store().renameFolder(store().activeFolderId, 'Opening');
    const main = store().activeFolderId;
    store().addFolder('Encore');
    store().setActiveFolder(main);
    store().addResolume();
    store().addResolume();
    const [, second, third] = store().resolumeInstances;
    store().updateResolume(second.id, { host: '127.0.0.1', port: 7002 });
    store().updateResolume(third.id, { host: '127.0.0.1', port: 7003 });
    const folder = store().folders.find((f) => f.id === main);
    const lanes = folder.tracks.filter((t) => t.kind === 'video');
    const audio = folder.tracks.find((t) => t.kind === 'audio');
    const trigger = store().addCue({ name: 'Strobe', oscAddress: '/composition/layers/1/clips/2/connect' });
    const piano = store().addCue({ name: 'Blinder', oscAddress: '/composition/layers/2/clips/1/connect' });
    store().setCueMode(piano, 'hold');
    const float = store().addCue({ name: 'Fader', oscAddress: '/composition/layers/1/video/opacity' });
    store().setCueMode(float, 'float');
    store().updateCue(float, { args: [{ type: 'float', value: 0.5 }] });
    const clips = {
      trigger: store().placeClip(trigger, lanes[0].id, 30),
      piano: store().placeClip(piano, lanes[1].id, 60),
      float: store().placeClip(float, lanes[2].id, 90),
    };
    store().updateClip(clips.float, {
      durationFrames: 120,
      keyframes: [
        { t: 0, v: 0 },
        { t: 0.5, v: 0.8 },
        { t: 1, v: 0.2 },
      ],
    });
    store().setClipNote(clips.trigger, 'Wait for the drummer');
    const peaks = Array.from({ length: 800 }, (_, i) => Math.round(Math.abs(Math.sin(i / 30)) * 1000) / 1000);
    const song = store().addMusic({ name: 'Anthem', duration: 30, size: 1000000, peaks });
    store().setMusicNotes(song, [
      { id: 'b1', t: 1, text: 'Intro', children: [{ id: 'i1', t: 2, text: 'Kick' }] },
      { id: 'b2', t: 8, text: 'Verse', children: [] },
    ]);
    clips.music = store().placeMusicClip({ musicId: song }, audio.id, 0);
    store().clearClipSelection();
    return { clips };
  });

/**
 * In the mini page before its scripts: the mock host's mini_state answers with the state and
 * number the test puts in `window.__tourMini`, so one mini page follows every language in turn.
 */
function servedMiniState() {
  window.__tourMini = { seq: 0, app: null };
  const host = window.__orvTestHost;
  const invoke = host.invoke.bind(host);
  host.invoke = async (cmd, args = {}) => {
    const reply = await invoke(cmd, args);
    if (cmd !== 'mini_state') return reply;
    const { seq, app } = window.__tourMini;
    return JSON.stringify({ ...JSON.parse(reply), seq, app: args.seq !== seq ? app : null });
  };
}

let openMini = null;
const miniPage = () =>
  (openMini ??= env.open('/mini.html', {}, { viewport: { width: 640, height: 400 }, beforeLoad: (p) => p.addInitScript(servedMiniState) }));

/** The tour of one language on its own page; resolves to what it found. */
async function tour(lang) {
  const recent = ['/shows/tour/spring-gala.orvl'];
  const { page, errors, close } = await env.open(
    '/?debug',
    { replies: { mini_is_open: true } },
    {
      viewport: VIEWPORT,
      beforeLoad: (p) =>
        p.addInitScript(
          ([code, files]) => {
            localStorage.setItem('orvl.lang', code);
            localStorage.setItem('orvl.recent', JSON.stringify(files));
          },
          [lang, recent],
        ),
    },
  );
  const clipped = [];
  const measure = async (areas = AREAS) => {
    if (!MEASURED.has(lang)) return;
    const found = await page.evaluate(clippedLabels, { areas, byDesign: BY_DESIGN });
    clipped.push(...found);
  };
  const menuOnly = { menu: AREAS.menu };
  // Presses go to the elements themselves, as click events in the page: the tour is about the
  // texts, and the pointer's own path through these controls is covered by their own tests.
  const press = (selector) => page.$eval(selector, (el) => el.click());
  // A step that cannot find its element fails the tour soon, naming the step.
  page.setDefaultTimeout(8000);
  try {
    await page.waitForSelector('[data-testid=rec-bar]');
    await until(() => page.evaluate(() => !!window.__ORVL__?.useStore?.getState()._transport));
    assert.equal(await page.evaluate(() => window.__ORVL__.i18n.getLang()), lang);
    assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
    const show = await seedShow(page);
    await page.evaluate(() => document.fonts.ready);

    // The bars and counters as they open, then with each LTC state and a backup chip.
    await measure(AREAS);
    for (const ltc of [
      { reading: true, locked: false, delayMs: 40 },
      { reading: true, locked: true, delayMs: -25, measuredFps: 25 },
      { reading: false, locked: false, delayMs: 0 },
    ]) {
      await inStore(page, (useStore, patch) => useStore.setState({ ltc: { ...useStore.getState().ltc, ...patch } }), ltc);
      await settle(page);
      await measure({ counters: AREAS.counters });
    }
    await inStore(page, (useStore) =>
      useStore.setState({
        backupConfig: { ...useStore.getState().backupConfig, enabled: true },
        backupStatus: { peers: [{ alive: true }], targets: { mine: 2, others: 0 } },
      }),
    );
    await page.waitForSelector('[data-testid=chip-backup]');
    await measure({ titlebar: AREAS.titlebar });

    // The REC bar: a REC lane added by its chip, then armed, overdub and follow.
    await press('[data-testid=rec-chip-addLane]');
    await page.waitForSelector('[data-testid=rec-lane-label]');
    for (const chip of ['arm', 'replace', 'follow']) {
      await press(`[data-testid=rec-chip-${chip}]`);
      await settle(page);
      await measure({ recbar: AREAS.recbar });
    }
    await press('[data-testid=rec-chip-arm]');

    // The title bar's menus, each opened and closed by its label.
    for (const menu of ['file', 'edit', 'view', 'window', 'help', 'language']) {
      await press(`[data-testid=menu-${menu}]`);
      await page.waitForSelector(`[data-testid=menu-pop-${menu}]`);
      await measure(menuOnly);
      await press(`[data-testid=menu-${menu}]`);
      await page.waitForSelector(`[data-testid=menu-pop-${menu}]`, { state: 'detached' });
    }
    const menuItem = async (menu, key) => {
      await press(`[data-testid=menu-${menu}]`);
      await page.waitForSelector(`[data-testid=menu-pop-${menu}]`);
      const label = await tr(page, key);
      await page.$$eval(
        `[data-testid=menu-pop-${menu}] .tb-menu-item`,
        (items, text) => {
          const item = items.find((entry) => entry.textContent.startsWith(text));
          if (!item) throw new Error(`no menu item "${text}"`);
          item.click();
        },
        label,
      );
    };
    const closeDialog = async () => {
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid=dialog]', { state: 'detached' });
    };

    // Help: the shortcut list and About.
    for (const key of ['menu.keyboardShortcuts', 'menu.about']) {
      await menuItem('help', key);
      await page.waitForSelector('[data-testid=dialog]');
      await closeDialog();
    }

    // Edit: the interface colour and the LTC settings.
    await menuItem('edit', 'menu.interfaceColor');
    await page.waitForSelector('[data-testid=theme-done]');
    await press('[data-testid=theme-done]');
    await menuItem('edit', 'menu.ltcSettings');
    await page.waitForSelector('[data-testid=ltc-cancel]');
    await press('[data-testid=ltc-cancel]');
    await page.waitForSelector('[data-testid=ltc-save]', { state: 'detached' });

    // File: deleting the folder and a new file over unsaved changes, both cancelled.
    for (const key of ['menu.deleteFolder', 'menu.newFile']) {
      await menuItem('file', key);
      await page.waitForSelector('[data-testid=dialog]');
      await closeDialog();
    }

    // The inspector for each kind of clip and for several clips.
    const selectClip = (id) => inStore(page, (useStore, clipId) => useStore.getState().selectClip(clipId), id);
    for (const [kind, id] of Object.entries(show.clips)) {
      await selectClip(id);
      await page.waitForSelector(kind === 'music' ? '[data-testid=inspector-music]' : '[data-testid=inspector-cue]');
    }
    await inStore(page, (useStore, ids) => useStore.getState().setSelectedClipIds(ids), [show.clips.trigger, show.clips.piano]);
    await page.waitForSelector('[data-testid=inspector-batch]');
    await inStore(page, (useStore) => useStore.getState().clearClipSelection());

    // Context menus: a cue, a folder, a song, a clip, a keyframe editor, the notes lane and the
    // timeline. Small clips are drawn as bars until selected; a selected clip is a full element.
    const contextMenu = async (selector) => {
      await page.evaluate(openContextMenu, selector);
      await until(() => page.evaluate(() => document.querySelector('[data-testid=context-menu]')?.style.visibility === 'visible'));
      await measure(menuOnly);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid=context-menu]', { state: 'detached' });
    };
    await contextMenu('[data-testid=cue-card]');
    await contextMenu('[data-testid=folder-row]');
    await contextMenu('[data-testid=music-item]');
    await selectClip(show.clips.trigger);
    await contextMenu(`[data-testid=clip][data-clip-id="${show.clips.trigger}"]`);
    await selectClip(show.clips.float);
    await contextMenu(`[data-clip-id="${show.clips.float}"] [data-testid=kf-editor]`);
    await selectClip(null);
    await contextMenu('[data-testid=notes-head-b1]');
    await contextMenu('[data-testid=notes-lane]');
    await contextMenu('[data-testid^=lane-]');

    // Notes: the song's notes from its menu, and a clip's note.
    await page.evaluate(openContextMenu, '[data-testid=music-item]');
    await page.waitForSelector('[data-testid=music-menu-notes]');
    await press('[data-testid=music-menu-notes]');
    await page.waitForSelector('[data-testid=notes-dialog]');
    await press('[data-testid=notes-close]');
    await page.waitForSelector('[data-testid=notes-dialog]', { state: 'detached' });
    await inStore(page, (useStore, id) => useStore.getState().openClipNote(id), show.clips.trigger);
    await page.waitForSelector('[data-testid=clip-note-dialog]');
    await press('[data-testid=clip-note-cancel]');
    await page.waitForSelector('[data-testid=clip-note-dialog]', { state: 'detached' });

    // The OSC address picker of a Float cue, opened and closed from its inspector; it listens
    // only with an output connected and auto-trigger on (the toolbar's other state).
    await inStore(page, (useStore) => {
      const s = useStore.getState();
      for (const out of s.resolumeInstances.slice(0, 2)) s.setResolumeConnected(out.id, true);
      s.setAutoTrigger(true);
    });
    await settle(page);
    await measure({ toolbar: AREAS.toolbar, titlebar: AREAS.titlebar });
    await selectClip(show.clips.float);
    await page.waitForSelector('[data-testid=insp-pick]:not([disabled])');
    await press('[data-testid=insp-pick]');
    await page.waitForSelector('[data-testid=osc-picker]');
    await press('[data-testid=insp-pick]');
    await page.waitForSelector('[data-testid=osc-picker]', { state: 'detached' });
    await selectClip(null);

    // View: every panel (ADDRESS OSC is open from the start).
    await page.waitForSelector('[data-testid=osc-panel]');
    const panels = [
      ['menu.ltcWaveform', '[data-testid=ltc-waveform]'],
      ['menu.oscMonitor', '[data-testid=osc-monitor]'],
      ['menu.webRemotePanel', '[data-testid=web-remote]'],
      ['backup.menu', '[data-testid=backup-panel]'],
      ['touchosc.menu', '[data-testid=tosc-panel]'],
    ];
    for (const [key, selector] of panels) {
      await menuItem('view', key);
      await page.waitForSelector(selector);
    }

    // The live switch is checked on its own; here the language must not have moved.
    assert.equal(await page.evaluate(() => window.__ORVL__.i18n.getLang()), lang);
    const namespaces = await page.evaluate(() => [...new Set(window.__ORVL__.i18n.keysOf('en').map((k) => k.split('.')[0]))]);
    const missing = await page.evaluate(() => window.__ORVL__.i18n.missingKeys());
    const shownKeys = await page.evaluate(bareKeys, namespaces);
    const native = await lastNativeTexts(page);
    const expectedNative = await nativeTextsOf(page);

    // The mini page, fed the state the main window publishes for it.
    const published = (await callsOf(page)).filter((c) => c.cmd === 'mini_set_state');
    assert.ok(published.length > 0, 'the main window published the mini state');
    const miniApp = JSON.parse(published.at(-1).args.json);
    assert.equal(miniApp.lang, lang);
    const mini = await miniPage();
    await mini.page.evaluate((app) => {
      window.__tourMini = { seq: window.__tourMini.seq + 1, app };
    }, miniApp);
    await until(() =>
      mini.page.evaluate((code) => window.__mini.app()?.lang === code && document.documentElement.lang === code, lang),
    );
    await mini.page.waitForSelector('[data-testid=mini-folder]');
    const miniKeys = await mini.page.evaluate(bareKeys, namespaces);
    assert.deepEqual(mini.errors, []);
    return { clipped, missing, shownKeys, miniKeys, native, expectedNative, errors };
  } finally {
    await close();
  }
}

/** The strings of the last set_ui_strings the page sent. */
const lastNativeTexts = async (page) =>
  until(async () => (await callsOf(page)).filter((c) => c.cmd === 'set_ui_strings').at(-1)?.args.strings);

/** The native texts of the page's current language, read from its own tables. */
const nativeTextsOf = (page) =>
  page.evaluate(() => {
    const { i18n } = window.__ORVL__;
    const keys = i18n.keysOf(i18n.getLang()).filter((key) => key.startsWith('native.'));
    return Object.fromEntries(keys.map((key) => [key, i18n.t(key)]));
  });

describe('the interface in every language', { timeout: 1800000 }, () => {
  after(async () => (await openMini)?.close());

  for (const lang of LANGS) {
    it(`${lang}: every view has its texts, no label is cut and the native texts follow`, async () => {
      const found = await tour(lang);
      assert.deepEqual(found.missing, [], `${lang}: keys without a text`);
      assert.deepEqual(found.shownKeys, [], `${lang}: keys shown in the main window`);
      assert.deepEqual(found.miniKeys, [], `${lang}: keys shown in the mini window`);
      assert.equal(Object.keys(found.native).length, NATIVE_KEY_COUNT);
      assert.deepEqual(found.native, found.expectedNative);
      const report = found.clipped.map((c) => `${lang} ${c.area} ${c.key ? `${c.key} "${c.text}"` : c.text}: ${c.scroll}/${c.client}`);
      assert.deepEqual([...new Set(report)], [], `${lang}: clipped labels`);
      assert.deepEqual(found.errors, []);
    });
  }

  it('a live switch from the Language menu re-renders the page and hands over the new native texts', async () => {
    const { page, errors, close } = await env.open('/?debug', {}, { viewport: VIEWPORT });
    try {
      await page.waitForSelector('[data-testid=menu-file]');
      assert.equal(await page.evaluate(() => window.__ORVL__.i18n.getLang()), 'en');
      const english = await lastNativeTexts(page);
      assert.equal(english['native.cancel'], 'Cancel');

      await page.locator('[data-testid=menu-language]').click();
      await page.locator('[data-testid=menu-lang-fr]').click();
      const fileLabel = await page.evaluate(() => window.__ORVL__.i18n.t('menu.file'));
      await until(async () => (await page.textContent('[data-testid=menu-file]')) === fileLabel);
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
      assert.equal(await page.evaluate(() => localStorage.getItem('orvl.lang')), 'fr');

      const sent = await until(async () => {
        const strings = await lastNativeTexts(page);
        return strings['native.cancel'] !== 'Cancel' && strings;
      });
      assert.equal(Object.keys(sent).length, NATIVE_KEY_COUNT);
      assert.deepEqual(sent, await nativeTextsOf(page));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
