// The React side of the file operations: App creates them once per mount and hands the result
// to the title bar, the keyboard shortcuts and the boot sequence. The window title follows the
// project's name, its unsaved-changes mark and the interface language.

import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { resolveAudioUrls } from '../audio/audioStore';
import { bridge } from '../bridge';
import { askConfirm, askUnsaved, showAlert, showDialog } from '../dialogs/queue';
import { getHost } from '../host';
import { onLangChange } from '../i18n';
import { sessionMirror } from '../session/sessionMirror';
import { pageStorage } from '../host/storage';
import { getEditSeq } from '../store/history';
import type { Store } from '../store/types';
import { useStore } from '../store/useStore';
import { createFileOps, type BrowserFiles, type FileOpsController, type FileOpsDeps } from './fileOps';

/** How long the browser's file chooser may stay silent after the window has its focus back. */
const PICK_GRACE_MS = 800;
const DOWNLOAD_URL_LIFE_MS = 2000;

const browserFiles: BrowserFiles = {
  download(text, fileName) {
    const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFE_MS);
  },

  pick() {
    return new Promise((resolve, reject) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = '.orvl,.json,application/json';
      input.style.display = 'none';
      let settled = false;
      let changed = false;
      const finish = (settle: () => void): void => {
        if (settled) return;
        settled = true;
        window.removeEventListener('focus', onFocus);
        input.remove();
        settle();
      };
      // Browsers do not always report a cancelled chooser; the window getting its focus back
      // without a file soon after counts as one.
      const onFocus = (): void =>
        void setTimeout(() => {
          if (!changed) finish(() => resolve(null));
        }, PICK_GRACE_MS);
      input.addEventListener('cancel', () => finish(() => resolve(null)));
      input.addEventListener('change', () => {
        changed = true;
        const file = input.files?.[0];
        if (!file) {
          finish(() => resolve(null));
          return;
        }
        file.text().then(
          (text) => finish(() => resolve({ name: file.name, text })),
          (error: unknown) => finish(() => reject(error)),
        );
      });
      window.addEventListener('focus', onFocus);
      document.body.appendChild(input);
      input.click();
    });
  },
};

function blurFocused(): void {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement)) return;
  if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || active.isContentEditable) {
    active.blur();
  }
}

function pageFileOpsDeps(): FileOpsDeps {
  return {
    backend: bridge,
    store: useStore,
    session: sessionMirror,
    dialogs: { showDialog, showAlert, askUnsaved, askConfirm },
    pageDialogs: {
      // The desktop host offers the page no file dialogs besides the back end's own.
      save: () => Promise.reject('the page has no save dialog of its own'),
      open: () => Promise.reject('the page has no open dialog of its own'),
    },
    browser: browserFiles,
    storage: pageStorage(),
    resolveAudioUrls,
    editSeq: getEditSeq,
    hasPageHost: () => getHost() !== null,
    closeWindow: () => window.close(),
    blurFocused,
    yieldToPaint: () => new Promise((resolve) => setTimeout(resolve, 0)),
  };
}

/** Keeps the document's title on the project's title; returns the function that stops it. */
export function followWindowTitle(
  controller: Pick<FileOpsController, 'windowTitle'>,
  store: { subscribe(listener: (state: Store, prev: Store) => void): () => void },
  setTitle: (title: string) => void = (title) => void (document.title = title),
  onLanguage: (listener: () => void) => () => void = onLangChange,
): () => void {
  const apply = (): void => {
    try {
      setTitle(controller.windowTitle());
    } catch {
      // a title that cannot be set keeps the last one
    }
  };
  apply();
  const stopStore = store.subscribe((state, prev) => {
    if (state.projectName !== prev.projectName || state.dirty !== prev.dirty) apply();
  });
  const stopLanguage = onLanguage(apply);
  return () => {
    stopStore();
    stopLanguage();
  };
}

export type FileOps = Pick<
  FileOpsController,
  | 'newFile'
  | 'openFile'
  | 'save'
  | 'saveAs'
  | 'openRecentPath'
  | 'requestQuit'
  | 'closeApp'
  | 'closeFolder'
  | 'adoptRestoredPath'
  | 'restoreOpen'
> & {
  recentFiles: string[];
  currentPath: string | null;
  busy: boolean;
};

/** The file operations of the main window; a new object only when one of its members changes. */
export function useFileOps(): FileOps {
  const [controller] = useState(() => createFileOps(pageFileOpsDeps()));
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  useEffect(() => followWindowTitle(controller, useStore), [controller]);
  return useMemo(
    () => ({
      newFile: controller.newFile,
      openFile: controller.openFile,
      save: controller.save,
      saveAs: controller.saveAs,
      openRecentPath: controller.openRecentPath,
      requestQuit: controller.requestQuit,
      closeApp: controller.closeApp,
      closeFolder: controller.closeFolder,
      adoptRestoredPath: controller.adoptRestoredPath,
      restoreOpen: controller.restoreOpen,
      recentFiles: state.recentFiles,
      currentPath: state.currentPath,
      busy: state.busy,
    }),
    [controller, state],
  );
}
