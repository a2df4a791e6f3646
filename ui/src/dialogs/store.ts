import { create } from 'zustand';

export type DialogKind = 'info' | 'warn' | 'error';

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

export interface OpenDialog extends DialogRequest {
  key: number;
  /** Called once with the chosen button's id, or null when dismissed. */
  settle: (choice: string | null) => void;
}

interface DialogState {
  queue: OpenDialog[];
  /** Queues a dialog; resolves with the chosen button's id, or null when dismissed. */
  ask: (request: DialogRequest) => Promise<string | null>;
  answer: (key: number, choice: string | null) => void;
}

let nextKey = 1;

// One dialog at a time: later requests wait in order behind the one on screen.
export const useDialogs = create<DialogState>((set, get) => ({
  queue: [],
  ask: (request) =>
    new Promise((resolve) => {
      const dialog: OpenDialog = { ...request, key: nextKey++, settle: resolve };
      set({ queue: [...get().queue, dialog] });
    }),
  answer: (key, choice) => {
    const dialog = get().queue.find((d) => d.key === key);
    if (!dialog) return;
    set({ queue: get().queue.filter((d) => d.key !== key) });
    dialog.settle(choice);
  },
}));
