import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { callsOf, useDistAndBrowser, until } from './harness.mjs';

const env = useDistAndBrowser();

const SHOW = { miniSeq: 3, miniApp: { fps: 30, mode: 'playing', running: true, ack: 0 } };

describe('mini page', { timeout: 60000 }, () => {
  it('polls mini_state, adopts the state it receives and sends its number back', async () => {
    const { page, errors, close } = await env.open('/mini.html', SHOW);
    try {
      await page.waitForSelector('[data-testid=mini-app][data-seq="3"]');
      assert.match(await page.textContent('[data-testid=mini-app]'), /playing/);
      await page.waitForSelector('[data-testid=mini-running][data-running="1"]');
      await until(async () => Number(await page.textContent('[data-testid=mini-frame]')) > 5);

      const polls = (await callsOf(page)).filter((c) => c.cmd === 'mini_state');
      assert.deepEqual(polls[0].args, { seq: 0 });
      assert.ok(polls.slice(1).every((c) => c.args.seq === 3), JSON.stringify(polls.slice(0, 5)));
      // One at a time, and never closer than the frame gap.
      const gaps = polls.slice(1).map((c, i) => c.at - polls[i].at);
      assert.ok(Math.min(...gaps) >= 11, `gaps ${gaps.join(', ')}`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('sends play and stop to the main window', async () => {
    const { page, close } = await env.open('/mini.html', SHOW);
    try {
      await page.click('[data-testid=mini-play]');
      await page.click('[data-testid=mini-stop]');
      await until(async () => (await callsOf(page)).filter((c) => c.cmd === 'mini_cmd').length === 2);
      const actions = (await callsOf(page)).filter((c) => c.cmd === 'mini_cmd').map((c) => c.args);
      assert.deepEqual(actions, [{ action: 'play' }, { action: 'stop' }]);
    } finally {
      await close();
    }
  });

  const waiting = [
    ['the back end answers without a show yet', {}, 'Waiting for the show from Orvalis…'],
    ['mini_state fails', { failing: ['mini_state'] }, 'Connecting to Orvalis…'],
    ['there is no host', null, 'Connecting to Orvalis…'],
  ];
  for (const [name, host, text] of waiting) {
    it(`says so while ${name}`, async () => {
      const { page, errors, close } = await env.open('/mini.html', host);
      try {
        if (host) await until(async () => (await callsOf(page)).length >= 3);
        else await page.waitForTimeout(300);
        assert.equal(await page.textContent('[data-testid=mini-status]'), text);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});
