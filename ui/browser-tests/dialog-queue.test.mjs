// The dialog queue in a real browser: one dialog at a time, identical alerts merged, Enter
// and Escape answered, no key reaching the application behind a dialog.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { until, useTestPageAndBrowser } from './harness.mjs';

const PAGE = fileURLToPath(new URL('../tests/dialog-page', import.meta.url));
const env = useTestPageAndBrowser(PAGE);

async function openDialogPage() {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(env.origin + '/');
  await page.waitForFunction(() => window.__dialogs !== undefined);
  return { page, errors, close: () => context.close() };
}

const answers = (page) => page.evaluate(() => window.__answers);
const shownTitle = (page) => page.textContent('[data-testid=dialog-title]');

describe('dialog queue', { timeout: 180000 }, () => {
  it('shows one dialog at a time and merges identical alerts', async () => {
    const { page, errors, close } = await openDialogPage();
    try {
      await page.evaluate(() => {
        window.__dialogs.alert('a', 'Save failed', 'disk full');
        window.__dialogs.alert('b', 'Save failed', 'disk full');
        window.__dialogs.confirm('c', 'Delete', 'Delete 3 cues?');
      });
      await page.waitForSelector('[data-testid=dialog]');
      assert.equal(await page.locator('[data-testid=dialog]').count(), 1);
      assert.equal(await shownTitle(page), 'Save failed');
      await page.click('[data-testid=dialog-ok]');
      await until(async () => (await answers(page)).length === 2);
      assert.deepEqual(await answers(page), [
        ['a', 'ok'],
        ['b', 'ok'],
      ]);
      // The merged alert is gone with one click; the question behind it comes next.
      assert.equal(await shownTitle(page), 'Delete');
      await page.click('[data-testid=dialog-no]');
      await until(async () => (await answers(page)).length === 3);
      assert.deepEqual((await answers(page))[2], ['c', false]);
      assert.equal(await page.locator('[data-testid=dialog]').count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('answers Enter with the primary button and Escape with cancel; keys stay in the dialog', async () => {
    const { page, close } = await openDialogPage();
    try {
      await page.evaluate(() => {
        window.__dialogs.unsaved('first');
        window.__dialogs.unsaved('second');
        window.__dialogs.dialog('third', { title: 'Only OK' });
      });
      await page.waitForSelector('[data-testid=dialog]');
      await page.keyboard.press('Space');
      await page.keyboard.press('Escape');
      await until(async () => (await answers(page)).length === 1);
      await page.keyboard.press('Enter');
      await until(async () => (await answers(page)).length === 2);
      await page.keyboard.press('Escape');
      await until(async () => (await answers(page)).length === 3);
      assert.deepEqual(await answers(page), [
        ['first', 'cancel'],
        ['second', 'save'],
        ['third', 'ok'],
      ]);
      assert.deepEqual(await page.evaluate(() => window.__keysBehind), []);
      // With no dialog shown, keys reach the application again.
      await page.keyboard.press('Space');
      assert.deepEqual(await page.evaluate(() => window.__keysBehind), [' ']);
    } finally {
      await close();
    }
  });
});
