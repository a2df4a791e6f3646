// The backup panel in the real main page with the mock host: "backup-peers" events from the
// back end drive the state line, the list of machines and the title bar's chip.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { inStore, until, useDistAndBrowser } from './harness.mjs';

const env = useDistAndBrowser();

const CONFIG = { enabled: true, follow: true, group: 'show', name: 'Stage left', peers: [], role: 2 };

/** A status as the back end sends it with "backup-peers"; `peer` and `targets` override. */
function status({ peer = {}, targets = {} } = {}) {
  return {
    config: CONFIG,
    enabled: true,
    held: 0,
    httpPort: 40405,
    id: '00000000000000b1',
    me: { chasing: false, fps: 25, pos: 0, running: false, src: 'off' },
    peers: [
      {
        alive: true,
        bye: false,
        chasing: true,
        folder: null,
        fps: 25,
        id: '00000000000000a1',
        ip: '10.0.0.1',
        ms: 20,
        name: 'FOH',
        pos: 100,
        role: 1,
        running: true,
        sameShow: true,
        src: 'clock',
        targets: 2,
        ver: '3.1.1',
        ...peer,
      },
    ],
    replayed: 0,
    source: null,
    sync: null,
    targets: { mine: 0, others: 0, senders: [], ...targets },
    udpPort: 40404,
  };
}

const textOf = (page, testid) => page.locator(`[data-testid=${testid}]`).innerText();
const chipMode = (page) => page.locator('[data-testid=chip-backup]').getAttribute('data-mode');

describe('backup panel', () => {
  it('follows the "backup-peers" events in its state line, its machines and the title bar chip', async () => {
    const { page, errors, close } = await env.open('/?debug', { replies: { backup_get_config: CONFIG } });
    try {
      await page.waitForSelector('[data-testid=chip-backup]');
      await inStore(page, (useStore) => useStore.getState().togglePanel('backup'));
      await page.waitForSelector('[data-testid=backup-panel]');
      // The module starts after the boot sequence, and the configuration arrives after that.
      await until(async () => (await chipMode(page)) === 'alone');
      assert.match(await textOf(page, 'backup-state'), /No other machine found yet/);
      assert.match(await textOf(page, 'backup-peers'), /Looking for other machines/);

      // Another machine sends every shared target: this one stands by.
      await page.evaluate((s) => window.__emit('backup-peers', s), status({ targets: { others: 2, senders: ['FOH'] } }));
      await until(async () => (await chipMode(page)) === 'standby');
      const standby = await textOf(page, 'backup-state');
      assert.match(standby, /STANDBY — FOH is sending the cues/);
      assert.match(standby, /This machine: Stage left · Backup 1 · stopped 00:00:00:00/);
      assert.equal(await textOf(page, 'backup-peer'), 'FOH · 10.0.0.1 · Main · PLAY 00:00:04:00');

      // It fell silent and sent nothing more: gone, and this machine is alone again.
      await page.evaluate(
        (s) => window.__emit('backup-peers', s),
        status({ peer: { alive: false, sameShow: false }, targets: { mine: 2, senders: [] } }),
      );
      await until(async () => (await chipMode(page)) === 'alone');
      assert.match(await textOf(page, 'backup-state'), /No other machine found yet/);
      assert.equal(await textOf(page, 'backup-peer'), 'FOH · 10.0.0.1 · Main · gone');

      // Back, with another show, while this machine sends everything.
      await page.evaluate((s) => window.__emit('backup-peers', s), status({ peer: { sameShow: false }, targets: { mine: 2 } }));
      await until(async () => (await chipMode(page)) === 'send');
      assert.match(await textOf(page, 'backup-state'), /SENDING — this machine sends the cues/);
      assert.match(await textOf(page, 'backup-peer'), /PLAY 00:00:04:00 · different show$/);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
