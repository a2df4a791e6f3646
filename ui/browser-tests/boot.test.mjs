// The main page's start: the pre-paint scripts, the boot sequence's commands, the debug handle
// and the re-render counter, what a render fault does to the window, and a fault kept inside
// one panel.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { DIST, buildTestPage, callsOf, openPage, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();

/** Stores `values` in the page's local storage before any of its scripts runs. */
const withStorage = (values) => (page) =>
  page.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, values);

const BOOT_COMMANDS = ['session_get_light', 'autosave_load', 'autosave_status', 'pending_open_path', 'autosave_load_state'];

describe('main page start', { timeout: 360000 }, () => {
  it('boots in order and reports a good start 1.5 s after the services started', async () => {
    const { page, errors, close } = await env.open('/');
    try {
      const calls = await until(async () => {
        const all = await callsOf(page);
        return all.some((c) => c.cmd === 'autosave_boot_ok') && all;
      });
      const boot = calls.filter((c) => [...BOOT_COMMANDS, 'autosave_boot_ok'].includes(c.cmd));
      assert.deepEqual(
        boot.map((c) => c.cmd),
        [...BOOT_COMMANDS, 'autosave_boot_ok'],
      );
      // The services start right after the saved state came back; the report follows 1.5 s later.
      const waited = boot[5].at - boot[4].at;
      assert.ok(waited >= 1500 && waited < 2500, `autosave_boot_ok came ${waited} ms after the state`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // Started at the first render, the backup module could apply a leader's show before the
  // session restore replaced it, and the back end went on believing this machine held it.
  it('starts the backup module only after the session restore', async () => {
    const { page, errors, close } = await env.open('/');
    try {
      const calls = await until(async () => {
        const all = await callsOf(page);
        return all.some((c) => c.cmd === 'backup_get_config') && all;
      });
      const order = calls.map((c) => c.cmd);
      const lastBootStep = order.indexOf('autosave_load_state');
      assert.ok(lastBootStep >= 0, `the boot sequence ran: ${order.join(', ')}`);
      assert.ok(
        order.indexOf('backup_get_config') > lastBootStep,
        `backup_get_config came before the boot sequence was done: ${order.join(', ')}`,
      );
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // The OSC In listener opened the store's default port 400 ms after the first render, before a
  // slow session restore brought the show's own port: an error about 7000 at every start when
  // another program held it, though the show listens on 7010.
  it('opens the OSC In listener only once the session restore is over', async () => {
    const { page, errors, close } = await env.open('/', { slow: { session_get_light: 1500 } });
    try {
      const calls = await until(async () => {
        const all = await callsOf(page);
        return all.some((c) => c.cmd === 'osc_start_listener') && all;
      });
      const restoreAsked = calls.find((c) => c.cmd === 'session_get_light');
      const listener = calls.find((c) => c.cmd === 'osc_start_listener');
      assert.ok(
        listener.at >= restoreAsked.at + 1500,
        `the listener was opened ${Math.round(listener.at - restoreAsked.at)} ms after the restore began`,
      );
      assert.deepEqual(listener.args, { port: 7000 });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('applies a stored accent before any module script runs, under a hash-only script policy', async () => {
    const hashes = readFileSync(join(DIST, '.script-hashes'), 'utf8').trim().split('\n').join(' ');
    const { page, close } = await env.open('/', {}, {
      beforeLoad: async (page) => {
        await withStorage({ 'orvl.theme': JSON.stringify({ id: 'custom', custom: '#336699' }) })(page);
        await page.addInitScript(() => {
          window.__violations = [];
          document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
        });
        // The page as the desktop program serves it: inline scripts only by their hash...
        await page.route(/\/(index\.html)?$/, async (route) => {
          const response = await route.fetch();
          await route.fulfill({
            response,
            headers: { ...response.headers(), 'content-security-policy': `script-src 'self' ${hashes}` },
          });
        });
        // ...and without any of the module scripts: what is set now was set before the first paint.
        await page.route(/\/assets\/.*\.js$/, (route) => route.abort());
      },
    });
    try {
      const first = await page.evaluate(() => {
        const probe = document.createElement('div');
        probe.style.color = 'var(--orange-hi)';
        document.body.append(probe);
        return {
          hi: getComputedStyle(probe).color.replaceAll(' ', ''),
          rgb: getComputedStyle(document.documentElement).getPropertyValue('--accent-rgb'),
          mode: document.documentElement.getAttribute('data-mode'),
          violations: window.__violations,
        };
      });
      assert.deepEqual(first, { hi: 'rgb(122,156,189)', rgb: '51,102,153', mode: 'dark', violations: [] });
    } finally {
      await close();
    }
  });

  it('installs the debug handle for ?debug and not for ?debugger', async () => {
    // The mock host is a back end, so its player plays the songs: "music" reads that player, and
    // the page's element engine, with the handle's "musicEv" member, runs only in a plain browser.
    for (const [path, expected] of [
      [
        '/?debug',
        ['audioStore', 'backup', 'bridge', 'i18n', 'midiRec', 'music', 'oscNet', 'oscWait', 'pointer', 'sessionMirror', 'smooth', 'toscFeedback', 'touchOsc', 'useStore'],
      ],
      ['/?debugger', null],
    ]) {
      const { page, close } = await env.open(path);
      try {
        await page.waitForSelector('[data-testid=app]');
        const members = await page.evaluate(() => (window.__ORVL__ ? Object.keys(window.__ORVL__).sort() : null));
        assert.deepEqual(members, expected, path);
      } finally {
        await close();
      }
    }
  });

  it('counts commits with orvl.rdt set, and installs no counter without it', async () => {
    for (const [stored, counts] of [[{ 'orvl.rdt': '1' }, true], [{}, false]]) {
      const { page, close } = await env.open('/?debug', {}, { beforeLoad: withStorage(stored) });
      try {
        await page.waitForSelector('[data-testid=app]');
        const rdt = await page.evaluate(() => window.__rdt ?? null);
        if (!counts) {
          assert.equal(rdt, null);
          continue;
        }
        // Component names are minified in the built page; that some were counted is what shows.
        assert.ok(rdt.commits >= 1 && Object.keys(rdt.by).length > 0, JSON.stringify(rdt));
        const before = rdt.commits;
        // Showing the monitor dock renders the window again.
        await page.evaluate(() => window.__ORVL__.useStore.setState({ showOscMonitor: true }));
        await until(() => page.evaluate((n) => window.__rdt.commits > n, before));
      } finally {
        await close();
      }
    }
  });
});

describe('render faults', { timeout: 360000 }, () => {
  // `App` reads the panel flags while it renders, outside every panel's own boundary: a flag
  // that throws there is a fault of the whole interface. The flag is left out of the project's
  // own copy (not enumerable), so the store stays whole and the crash screen can save it.
  const breakApp = (page, { mendAfter }) =>
    page.evaluate((mend) => {
      const store = window.__ORVL__.useStore;
      const panels = { ...store.getState().panels };
      const shown = panels.resolume;
      Object.defineProperty(panels, 'resolume', {
        enumerable: false,
        get() {
          if (window.__renderFault) throw new Error('a panel flag that cannot be read');
          return shown;
        },
      });
      window.__renderFault = true;
      store.setState({ panels });
      // Mended before the boundary's restore on the next turn (that timer is set later).
      if (mend) setTimeout(() => (window.__renderFault = false), 0);
    }, mendAfter);

  it('restores by itself once, then shows the crash screen, which saves through save_dialog and quits', async () => {
    const host = {
      replies: {
        save_dialog: '/shows/tonight',
        save_project_file: { bytes: 100, missing: [] },
        confirm_quit: null,
      },
    };
    const { page, errors, close } = await env.open('/?debug', host);
    try {
      await page.waitForSelector('[data-testid=app]');
      await page.evaluate(() => {
        const store = window.__ORVL__.useStore;
        store.setState({ projectName: 'Gala: 2/3', dirty: true });
      });

      await breakApp(page, { mendAfter: true });
      await until(() => errors.some((e) => e.startsWith('Root render error:')));
      await page.waitForSelector('[data-testid=app]');
      assert.equal(await page.$('[data-testid=crash-screen]'), null);

      await breakApp(page, { mendAfter: false });
      await page.waitForSelector('[data-testid=crash-screen]');
      await new Promise((ok) => setTimeout(ok, 300));
      assert.ok(await page.$('[data-testid=crash-screen]'), 'a second fault within 30 s stays on the crash screen');
      assert.equal(await page.$('[data-testid=app]'), null);

      // The first write fails (a full disk), the second goes through.
      await page.evaluate(() => {
        const host = window.__orvTestHost;
        const invoke = host.invoke;
        let failures = 1;
        host.invoke = (cmd, args) => {
          if (cmd !== 'save_project_file' || failures-- <= 0) return invoke(cmd, args);
          window.__calls.push({ cmd, args });
          return Promise.reject('disk full');
        };
      });
      await page.click('[data-testid=crash-save-as]');
      await page.waitForSelector('[data-testid=crash-save-failed]');
      assert.equal(await page.textContent('[data-testid=crash-save-failed]'), 'Save failed: disk full');
      assert.equal(await page.evaluate(() => window.__ORVL__.useStore.getState().dirty), true);

      const mark = (await callsOf(page)).length;
      await page.click('[data-testid=crash-save-as]');
      await page.waitForSelector('[data-testid=crash-saved]');
      assert.equal(await page.textContent('[data-testid=crash-saved]'), 'Saved: /shows/tonight.orvl');
      assert.equal(await page.$('[data-testid=crash-save-failed]'), null);
      // The OSC network status keeps being polled beside the crash screen: only the saving counts.
      const saved = (await callsOf(page)).slice(mark).filter((c) => c.cmd.startsWith('save_'));
      assert.deepEqual(saved.map((c) => c.cmd), ['save_dialog', 'save_project_file']);
      // No folder named: the crash screen knows no show path, so the back end opens Documents.
      assert.deepEqual(saved[0].args, { defaultName: 'Gala- 2-3.orvl', folder: null });
      assert.equal(saved[1].args.path, '/shows/tonight.orvl');
      assert.equal(JSON.parse(saved[1].args.light).__format, 'orvalis-project');
      assert.equal(await page.evaluate(() => window.__ORVL__.useStore.getState().dirty), false);

      // A quit request now is answered by the crash screen's own question.
      await page.evaluate(() => window.__emit('quit-requested', null));
      await page.waitForSelector('[data-testid=crash-screen] [data-testid=dialog]');
      assert.equal(await page.textContent('[data-testid=dialog-message]'), 'Quit the application?');
      await page.click('[data-testid=dialog-cancel]');

      await page.click('[data-testid=crash-quit]');
      await until(async () => (await callsOf(page)).some((c) => c.cmd === 'confirm_quit'));

      // Mended, the interface comes back at the user's request.
      await page.evaluate(() => (window.__renderFault = false));
      await page.click('[data-testid=crash-restore]');
      await page.waitForSelector('[data-testid=app]');
      // The console carries the two faults (ours and React's report of each), nothing else.
      const injected = (e) => e.startsWith('Root render error:') || e.startsWith('Error: a panel flag that cannot be read');
      assert.equal(errors.filter((e) => e.startsWith('Root render error:')).length, 2);
      assert.deepEqual(errors.filter((e) => !injected(e)), []);
    } finally {
      await close();
    }
  });
});

describe('a fault inside one panel', { timeout: 180000 }, () => {
  const PAGE = fileURLToPath(new URL('../tests/boot-page', import.meta.url));
  let testPage;
  before(async () => {
    testPage = await buildTestPage(PAGE);
  });
  after(() => testPage?.close());

  it('stays in that panel, and Retry draws it again once it is mended', async () => {
    const { page, errors, close } = await openPage(env.browser, testPage.origin, '/', null);
    try {
      await page.waitForSelector('[data-testid=panel-a]');
      await page.evaluate(() => window.__fail('a', true));
      await page.waitForSelector('[data-testid=slot-a] [data-testid=panel-error]');
      assert.equal(
        await page.textContent('[data-testid=slot-a] [data-testid=panel-error]'),
        'Cue list hit an errora cannot drawRetry',
      );
      // The other panel and the rest of the window go on rendering.
      assert.equal(await page.textContent('[data-testid=panel-b]'), 'b 1');
      assert.equal(await page.textContent('[data-testid=rest]'), '1');

      // A panel without a name of its own is "This panel".
      await page.evaluate(() => window.__fail('b', true));
      await page.waitForSelector('[data-testid=slot-b] [data-testid=panel-error]');
      assert.match(await page.textContent('[data-testid=slot-b] [data-testid=panel-error]'), /^This panel hit an error/);

      // Retry while the fault lasts shows the error again; once mended the panel is back.
      await page.click('[data-testid=slot-a] button');
      await page.waitForSelector('[data-testid=slot-a] [data-testid=panel-error]');
      await page.evaluate(() => window.__fail('a', false));
      await page.click('[data-testid=slot-a] button');
      assert.equal(await page.textContent('[data-testid=panel-a]'), 'a 3');
      assert.ok(await page.$('[data-testid=slot-b] [data-testid=panel-error]'));
      assert.ok(errors.some((e) => e.startsWith('Panel error:')), errors.join('\n'));
    } finally {
      await close();
    }
  });
});
