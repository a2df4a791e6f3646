// The page's one queue of questions and errors. Any code may add a dialog and await the
// answer; the DialogHost shows the oldest one. The webview's own alert and confirm boxes are
// never used: they would block the page thread and cannot be styled or tested.

import { useMemo } from 'react';
import { create } from 'zustand';
import { t } from '../i18n';

export type DialogKind = 'info' | 'warn' | 'error';

export interface DialogButton {
  id: string;
  label: string;
  primary?: boolean;
  danger?: boolean;
}

export interface DialogOptions {
  kind?: DialogKind;
  title?: string;
  message?: string;
  buttons?: DialogButton[];
}

export interface Dialog {
  id: number;
  kind: DialogKind;
  title: string;
  message: string;
  buttons: DialogButton[];
}

/** A flood beyond this many pending dialogs is answered at once with its cancel choice. */
export const MAX_QUEUED_DIALOGS = 20;

interface Pending extends Dialog {
  /** Every caller waiting on this dialog (identical alerts share one). */
  answer: Array<(buttonId: string) => void>;
}

/** The dialogs waiting, oldest first, and the last id given out. */
const useDialogQueue = create<{ queue: Pending[]; lastId: number }>()(() => ({ queue: [], lastId: 0 }));

const okButton = (): DialogButton => ({ id: 'ok', label: t('dialogs.ok'), primary: true });

function snapshot(queue: readonly Pending[]): Dialog[] {
  return queue.map(({ id, kind, title, message, buttons }) => ({ id, kind, title, message, buttons }));
}

/** The answer a dialog that cannot be shown gets: its cancel or no button, else its last. */
export function refusalAnswer(buttons: DialogButton[]): string {
  const cancel = buttons.find((b) => b.id === 'cancel' || b.id === 'no');
  return (cancel ?? buttons[buttons.length - 1]).id;
}

export function showDialog(options: DialogOptions): Promise<string> {
  const id = useDialogQueue.getState().lastId + 1;
  useDialogQueue.setState({ lastId: id });
  const dialog: Dialog = {
    id,
    kind: options.kind ?? 'info',
    title: options.title ?? '',
    message: options.message ?? '',
    buttons: options.buttons && options.buttons.length > 0 ? options.buttons : [okButton()],
  };
  return new Promise<string>((resolve) => {
    const { queue } = useDialogQueue.getState();
    // The same error reported by several callers shows once and answers them all.
    const same = queue.find(
      (d) =>
        d.title === dialog.title &&
        d.message === dialog.message &&
        d.buttons.length === 1 &&
        dialog.buttons.length === 1,
    );
    if (same) {
      same.answer.push(resolve);
      return;
    }
    if (queue.length >= MAX_QUEUED_DIALOGS) {
      resolve(refusalAnswer(dialog.buttons));
      return;
    }
    useDialogQueue.setState({ queue: [...queue, { ...dialog, answer: [resolve] }] });
  });
}

export function showAlert(title: string, message: string, kind: DialogKind = 'info'): Promise<string> {
  return showDialog({ kind, title, message, buttons: [okButton()] });
}

export async function askConfirm(
  title: string,
  message: string,
  yesLabel: string = t('dialogs.yes'),
  noLabel: string = t('dialogs.cancel'),
  danger = false,
): Promise<boolean> {
  const choice = await showDialog({
    kind: danger ? 'warn' : 'info',
    title,
    message,
    buttons: [
      { id: 'yes', label: yesLabel, primary: !danger, danger },
      { id: 'no', label: noLabel },
    ],
  });
  return choice === 'yes';
}

export type UnsavedChoice = 'save' | 'discard' | 'cancel';

export async function askUnsaved(consequence: string, name: string): Promise<UnsavedChoice> {
  const choice = await showDialog({
    kind: 'warn',
    title: t('dialogs.unsavedTitle'),
    message: t('dialogs.unsavedMessage', { name: name || t('store.untitledProject'), consequence }),
    buttons: [
      { id: 'save', label: t('dialogs.saveAndContinue'), primary: true },
      { id: 'discard', label: t('dialogs.dontSave'), danger: true },
      { id: 'cancel', label: t('dialogs.cancel') },
    ],
  });
  return choice as UnsavedChoice;
}

export function subscribeDialogs(listener: (dialogs: Dialog[]) => void): () => void {
  listener(snapshot(useDialogQueue.getState().queue));
  return useDialogQueue.subscribe((state, prev) => {
    if (state.queue !== prev.queue) listener(snapshot(state.queue));
  });
}

/** The dialog shown now (the oldest queued), a new record at every change of the queue. */
export function useShownDialog(): Dialog | undefined {
  const queue = useDialogQueue((state) => state.queue);
  return useMemo(() => snapshot(queue.slice(0, 1))[0], [queue]);
}

export function resolveDialog(id: number, buttonId: string): void {
  const { queue } = useDialogQueue.getState();
  const dialog = queue.find((d) => d.id === id);
  if (!dialog) return;
  useDialogQueue.setState({ queue: queue.filter((d) => d !== dialog) });
  for (const answer of dialog.answer) {
    try {
      answer(buttonId);
    } catch {
      // A caller's failure must not keep the queue from moving on.
    }
  }
}

/** The button Enter chooses: the primary one, else the first. */
export function enterAnswer(buttons: DialogButton[]): string {
  return (buttons.find((b) => b.primary) ?? buttons[0]).id;
}

/** The button Escape chooses: cancel or no, else the last one that is not primary, else the last. */
export function escapeAnswer(buttons: DialogButton[]): string {
  const cancel = buttons.find((b) => b.id === 'cancel' || b.id === 'no');
  if (cancel) return cancel.id;
  const plain = buttons.filter((b) => !b.primary);
  return (plain[plain.length - 1] ?? buttons[buttons.length - 1]).id;
}
