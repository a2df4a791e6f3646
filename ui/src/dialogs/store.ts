// The older request shape some callers use (a variant per button, null for no answer); it
// goes through the one dialog queue like every other dialog.

import { showDialog, type DialogKind } from './queue';

export type { DialogKind } from './queue';

export interface DialogButton {
  id: string;
  label: string;
  variant?: 'primary' | 'danger';
}

export interface DialogRequest {
  title: string;
  message: string;
  kind?: DialogKind;
  buttons: DialogButton[];
}

/** Queues the request; resolves with the chosen button's id. */
export function ask(request: DialogRequest): Promise<string | null> {
  return showDialog({
    kind: request.kind,
    title: request.title,
    message: request.message,
    buttons: request.buttons.map((b) => ({
      id: b.id,
      label: b.label,
      primary: b.variant === 'primary',
      danger: b.variant === 'danger',
    })),
  });
}

export const useDialogs = { getState: () => ({ ask }) };
