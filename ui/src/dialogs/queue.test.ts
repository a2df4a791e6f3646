import { afterEach, describe, expect, it } from 'vitest';
import {
  MAX_QUEUED_DIALOGS,
  askConfirm,
  askUnsaved,
  enterAnswer,
  escapeAnswer,
  resolveDialog,
  showAlert,
  showDialog,
  subscribeDialogs,
  type Dialog,
  type DialogButton,
} from './queue';

/** The queue as a listener sees it now. */
function pending(): Dialog[] {
  let seen: Dialog[] = [];
  subscribeDialogs((dialogs) => (seen = dialogs))();
  return seen;
}

/** Answers everything still queued, so that each test starts from an empty queue. */
afterEach(() => {
  for (let d = pending()[0]; d; d = pending()[0]) resolveDialog(d.id, d.buttons[0].id);
});

const buttons = (...ids: string[]): DialogButton[] => ids.map((id) => ({ id, label: id }));

describe('dialog queue', () => {
  it('shows dialogs in arrival order and answers each caller with its choice', async () => {
    const first = askConfirm('Delete', 'Delete 3 cues?');
    const second = showDialog({ title: 'Pick', buttons: buttons('a', 'b') });
    const [shown, next] = pending();
    expect(shown).toMatchObject({ title: 'Delete', kind: 'info' });
    expect(next.title).toBe('Pick');
    resolveDialog(shown.id, 'yes');
    expect(await first).toBe(true);
    expect(pending()[0].id).toBe(next.id);
    resolveDialog(next.id, 'b');
    expect(await second).toBe('b');
  });

  it('merges identical one-button alerts and answers both callers with ok', async () => {
    const a = showAlert('Save failed', 'disk full', 'error');
    const b = showAlert('Save failed', 'disk full', 'error');
    const other = showAlert('Save failed', 'read only', 'error');
    expect(pending().map((d) => d.message)).toEqual(['disk full', 'read only']);
    resolveDialog(pending()[0].id, 'ok');
    expect(await Promise.all([a, b])).toEqual(['ok', 'ok']);
    resolveDialog(pending()[0].id, 'ok');
    expect(await other).toBe('ok');
  });

  it('does not merge questions that look alike', () => {
    void askConfirm('Quit', 'Quit now?');
    void askConfirm('Quit', 'Quit now?');
    expect(pending()).toHaveLength(2);
  });

  it('gives a dialog without buttons one OK button, primary', () => {
    void showDialog({ message: 'done' });
    expect(pending()[0].buttons).toEqual([{ id: 'ok', label: 'OK', primary: true }]);
  });

  it('ignores an answer to an unknown dialog', () => {
    void showAlert('A', 'a');
    resolveDialog(9999, 'ok');
    expect(pending()).toHaveLength(1);
  });

  it('refuse when 20 dialogs are already queued', async () => {
    const queued = Array.from({ length: MAX_QUEUED_DIALOGS }, (_, i) =>
      showDialog({ title: `q${i}`, buttons: buttons('yes', 'no') }),
    );
    expect(pending()).toHaveLength(20);
    // The 21st and later are answered at once with their cancel choice, else their last button.
    expect(await showDialog({ title: 'a', buttons: buttons('save', 'cancel', 'later') })).toBe('cancel');
    expect(await showDialog({ title: 'b', buttons: buttons('yes', 'no') })).toBe('no');
    expect(await showDialog({ title: 'c', buttons: buttons('retry', 'skip') })).toBe('skip');
    expect(await askConfirm('d', 'd')).toBe(false);
    expect(pending()).toHaveLength(20);
    resolveDialog(pending()[0].id, 'yes');
    expect(await queued[0]).toBe('yes');
    // One place free again: the next one is queued, not refused.
    void showDialog({ title: 'e', buttons: buttons('yes', 'no') });
    expect(pending()).toHaveLength(20);
  });

  it('asks about unsaved changes with save primary and discard dangerous', async () => {
    const choice = askUnsaved('The show will be closed.', '');
    const [d] = pending();
    expect(d).toMatchObject({ kind: 'warn', title: 'Unsaved project' });
    expect(d.message).toBe('“Untitled” has unsaved changes.\n\nThe show will be closed.');
    expect(d.buttons.map((b) => [b.id, Boolean(b.primary), Boolean(b.danger)])).toEqual([
      ['save', true, false],
      ['discard', false, true],
      ['cancel', false, false],
    ]);
    resolveDialog(d.id, 'discard');
    expect(await choice).toBe('discard');
  });

  it('shows the project name as typed, even one that looks like a placeholder or a replace pattern', async () => {
    const choice = askUnsaved('Closing.', "Show $& {consequence} $'");
    const [d] = pending();
    expect(d.message).toBe("“Show $& {consequence} $'” has unsaved changes.\n\nClosing.");
    resolveDialog(d.id, 'cancel');
    expect(await choice).toBe('cancel');
  });
});

describe('dialog keys', () => {
  const primary = (id: string): DialogButton => ({ id, label: id, primary: true });
  it.each([
    ['save/discard/cancel', [primary('save'), ...buttons('discard', 'cancel')], 'save', 'cancel'],
    ['ok only', [primary('ok')], 'ok', 'ok'],
    ['yes/no', [primary('yes'), ...buttons('no')], 'yes', 'no'],
    ['no primary', buttons('a', 'b', 'c'), 'a', 'c'],
    ['plain before a primary last', [...buttons('x', 'y'), primary('go')], 'go', 'y'],
  ])('%s', (_name, list, enter, escape) => {
    expect(enterAnswer(list)).toBe(enter);
    expect(escapeAnswer(list)).toBe(escape);
  });
});
