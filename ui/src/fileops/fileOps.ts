// The project file of the main window: new, open, save, save as, the recent files, deleting
// the active folder and the quit flow with its unsaved-changes questions. The back end does the
// file and dialog work, the project store holds the document, the dialog queue asks every
// question and the session mirror learns the current path. One operation runs at a time: a
// second request while one runs (a double click, a shortcut during a dialog) returns false.

import type { StoreApi } from 'zustand';
import type { ResolvedAudio } from '../audio/audioStore';
import type { DialogKind, DialogOptions, UnsavedChoice } from '../dialogs/queue';
import { validateProjectData } from '../document/project';
import { displayName, t } from '../i18n';
import type { KeyStore } from '../host/storage';
import { readStored, writeStored } from '../host/storage';
import type { Store } from '../store/types';

export const RECENT_KEY = 'orvl.recent';
export const RECENT_LIMIT = 12;
const PROJECT_EXTENSION = '.orvl';
const PROJECT_PATH = /\.(orvl|json)$/i;
const NAME_UNSAFE = /[\\/:*?"<>|]+/g;

export interface FileBackend {
  whenReady(): Promise<boolean>;
  saveProjectFile(path: unknown, light: unknown): Promise<unknown>;
  readProjectFile(path: unknown): Promise<unknown>;
  /** `folder`: where the dialog opens (the back end falls back to Documents); null: no wish. */
  saveDialog(defaultName: unknown, folder: string | null): Promise<unknown>;
  openDialog(): Promise<unknown>;
  revealInFinder(path: unknown): Promise<void>;
  quitAck(): Promise<void>;
  confirmQuit(): Promise<boolean>;
}

export interface FileDialogs {
  showDialog(options: DialogOptions): Promise<string>;
  showAlert(title: string, message: string, kind?: DialogKind): Promise<string>;
  askUnsaved(consequence: string, name: string): Promise<UnsavedChoice>;
  askConfirm(title: string, message: string, yesLabel?: string, noLabel?: string, danger?: boolean): Promise<boolean>;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The page's own file dialogs, tried when the back end's cannot be shown. */
export interface PageFileDialogs {
  save(options: { defaultPath: string; filters: FileFilter[] }): Promise<unknown>;
  open(options: { multiple: false; filters: FileFilter[] }): Promise<unknown>;
}

/** Saving and opening in a plain browser, without the desktop application. */
export interface BrowserFiles {
  download(text: string, fileName: string): void;
  /** The chosen file's name and text; null when nothing was chosen. */
  pick(): Promise<{ name: string; text: string } | null>;
}

export interface SessionLink {
  getSessionPath(): string | null;
  setSessionPath(path: string | null): void;
  markDiscarded(): void;
  flushSession(): Promise<void>;
}

export interface FileOpsDeps {
  backend: FileBackend;
  store: Pick<StoreApi<Store>, 'getState' | 'subscribe'>;
  session: SessionLink;
  dialogs: FileDialogs;
  pageDialogs: PageFileDialogs;
  browser: BrowserFiles;
  storage: KeyStore | null;
  resolveAudioUrls(document: unknown): Promise<ResolvedAudio>;
  editSeq(): number;
  /** Whether the desktop framework's page internals exist (asked when the bridge says no). */
  hasPageHost(): boolean;
  /** Closes the page's window when the back end did not take the quit. */
  closeWindow(): void;
  /** Takes focus from a text field, so that its pending edit is committed first. */
  blurFocused(): void;
  /** Lets the interface repaint once before a long serialisation. */
  yieldToPaint(): Promise<void>;
}

interface OpenOptions {
  quiet: boolean;
  onFailure?: (reason: string) => void;
}

export interface FileOpsState {
  currentPath: string | null;
  busy: boolean;
  recentFiles: string[];
}

export function isProjectPath(path: string): boolean {
  return PROJECT_PATH.test(path);
}

/** The path's last component without its project extension. */
export function pathDisplayName(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name.replace(PROJECT_PATH, '');
}

/** The folder part of a path ("/shows/a.orvl" gives "/shows"), or null when it has none. */
export function pathFolder(path: string): string | null {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (cut < 0) return null;
  return cut === 0 ? path.slice(0, 1) : path.slice(0, cut);
}

/** Where Save As opens: the show's own folder, else that of the file used last. */
export function saveAsFolder(currentPath: string | null, recentFiles: readonly string[]): string | null {
  for (const path of [currentPath, recentFiles[0]]) {
    const folder = path ? pathFolder(path) : null;
    if (folder) return folder;
  }
  return null;
}

/**
 * How the back end's project reader words a refusal of the file's content: it checks a file's
 * form in the same pass that reads it, so a show is refused there instead of in the page's JSON
 * parse or validation. A file that is no JSON text, or is cut short, is damaged ("read failed:
 * not a project file: … at byte N"); JSON of another shape than a project's (a list, a lone
 * value, nesting past the reader's limit) was never a show ("read failed: not a valid project
 * file: it is an array, not an object"). Neither is missing.
 */
const DAMAGED_REFUSAL = 'not a project file: ';
const INVALID_REFUSAL = 'not a valid project file: ';

type ReadRefusal = 'damaged' | 'invalid' | null;

/** What kind of refusal a failure of read_project_file is, if it is one of the reader's. */
function readRefusal(error: unknown): ReadRefusal {
  const text = failureText(error);
  if (text.includes(INVALID_REFUSAL)) return 'invalid';
  return text.includes(DAMAGED_REFUSAL) ? 'damaged' : null;
}

/** The text of a failure as the user reads it. */
export function failureText(error: unknown): string {
  if (error === null || error === undefined || error === '') return t('files.unknownError');
  if (typeof error === 'string') return error;
  const message = (error as { message?: unknown }).message;
  if (typeof message === 'string' && message !== '') return message;
  try {
    const json = JSON.stringify(error);
    if (typeof json === 'string') return json;
  } catch {
    // not JSON-able: its text form below
  }
  return String(error);
}

/** The stored recent list: texts only, no repeats, at most 12; anything unreadable is empty. */
export function readRecent(storage: KeyStore | null): string[] {
  try {
    const list: unknown = JSON.parse(readStored(RECENT_KEY, storage) ?? '[]');
    if (!Array.isArray(list)) return [];
    const seen = new Set<string>();
    for (const entry of list) if (typeof entry === 'string' && entry !== '') seen.add(entry);
    return [...seen].slice(0, RECENT_LIMIT);
  } catch {
    return [];
  }
}

export function createFileOps(deps: FileOpsDeps) {
  const { backend, dialogs, session } = deps;
  const store = () => deps.store.getState();

  let state: FileOpsState = {
    currentPath: session.getSessionPath(),
    busy: false,
    recentFiles: readRecent(deps.storage),
  };
  const listeners = new Set<() => void>();

  function update(patch: Partial<FileOpsState>): void {
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener();
  }

  function setCurrentPath(path: string | null): void {
    if (path !== state.currentPath) update({ currentPath: path });
    session.setSessionPath(path);
  }

  function setRecent(list: string[]): void {
    writeStored(RECENT_KEY, JSON.stringify(list), deps.storage);
    update({ recentFiles: list });
  }

  const rememberRecent = (path: string): void =>
    setRecent([path, ...state.recentFiles.filter((p) => p !== path)].slice(0, RECENT_LIMIT));

  const forgetRecent = (path: string): void => {
    if (state.recentFiles.includes(path)) setRecent(state.recentFiles.filter((p) => p !== path));
  };

  const projectName = (): string => displayName(store().projectName, 'store.untitledProject');

  const alert = (title: string, message: string, kind: DialogKind): void => void dialogs.showAlert(title, message, kind);

  const log = (text: string): void => store()._pushOscLog('·', text);

  async function desktop(): Promise<boolean> {
    try {
      if (await backend.whenReady()) return true;
    } catch {
      // asked below
    }
    return deps.hasPageHost();
  }

  /** Runs one user operation at a time; a request while one runs is refused with false. */
  async function exclusive(operation: () => Promise<boolean>): Promise<boolean> {
    if (state.busy) return false;
    update({ busy: true });
    try {
      deps.blurFocused();
    } catch {
      // nothing focused to commit
    }
    try {
      return await operation();
    } catch {
      return false;
    } finally {
      update({ busy: false });
    }
  }

  const projectFilters = (): FileFilter[] => [{ name: t('files.projectFileType'), extensions: ['orvl', 'json'] }];

  async function writeProject(path: string, name?: string): Promise<{ seq: number; missing: string[] }> {
    const seq = deps.editSeq();
    const document = store().exportProject(name !== undefined ? { projectName: name } : {});
    await deps.yieldToPaint();
    const text: unknown = JSON.stringify(document);
    if (typeof text !== 'string' || text.length < 2) throw new Error(t('files.serializeFailed'));
    const reply = await backend.saveProjectFile(path, text);
    const missing = (reply as { missing?: unknown } | null)?.missing;
    return { seq, missing: Array.isArray(missing) ? missing.map(String) : [] };
  }

  async function saveToPath(path: string, options: { projectName?: string; reveal?: boolean } = {}): Promise<boolean> {
    try {
      const { seq, missing } = await writeProject(path, options.projectName);
      const current = store().markSaved({ seq, projectName: options.projectName });
      setCurrentPath(path);
      rememberRecent(path);
      if (options.reveal) void backend.revealInFinder(path).catch(() => undefined);
      if (!current) log(t('files.savedWithNewerEdits'));
      if (missing.length > 0) {
        alert(t('files.savedMissingAudioTitle'), t('files.savedMissingAudioMessage', { n: missing.length }), 'warn');
      }
      return true;
    } catch (error) {
      alert(t('files.saveFailedTitle'), t('files.saveFailedMessage', { path, error: failureText(error) }), 'error');
      return false;
    }
  }

  /** Without the desktop application the document is handed to the browser as a download. */
  async function download(): Promise<boolean> {
    try {
      const seq = deps.editSeq();
      const document = store().exportProject();
      deps.browser.download(JSON.stringify(document), `${document.projectName || 'project'}${PROJECT_EXTENSION}`);
      store().markSaved({ seq });
      return true;
    } catch (error) {
      alert(t('files.saveFailedShortTitle'), failureText(error), 'error');
      return false;
    }
  }

  /** Both dialogs failed: the message names each side's failure on its own line. */
  const bothFailed = (title: string, own: unknown, page: unknown): void =>
    alert(title, `Application dialog: ${failureText(own)}\nPage dialog: ${failureText(page)}`, 'error');

  async function saveAsNow(): Promise<boolean> {
    if (!(await desktop())) return download();
    const defaultName = `${projectName().replace(NAME_UNSAFE, '-')}${PROJECT_EXTENSION}`;
    const folder = saveAsFolder(state.currentPath, state.recentFiles);
    let answer: unknown;
    try {
      answer = await backend.saveDialog(defaultName, folder);
    } catch (own) {
      try {
        const defaultPath = folder ? `${folder.replace(/[\\/]$/, '')}/${defaultName}` : defaultName;
        answer = await deps.pageDialogs.save({ defaultPath, filters: projectFilters() });
      } catch (page) {
        bothFailed(t('files.saveAsDialogFailed'), own, page);
        return false;
      }
    }
    if (typeof answer !== 'string' || answer === '') return false;
    const path = isProjectPath(answer) ? answer : `${answer}${PROJECT_EXTENSION}`;
    return saveToPath(path, { projectName: pathDisplayName(path), reveal: true });
  }

  async function saveNow(): Promise<boolean> {
    const path = state.currentPath;
    if (path === null) return saveAsNow();
    if (!(await desktop())) return download();
    if (await saveToPath(path, { projectName: pathDisplayName(path) })) return true;
    const elsewhere = await dialogs.askConfirm(
      t('files.saveElsewhereTitle'),
      t('files.saveElsewhereMessage'),
      t('files.saveAsButton'),
      t('files.later'),
    );
    return elsewhere ? saveAsNow() : false;
  }

  /** True when there is nothing to lose or the user settled it (saved, or chose to discard). */
  async function settleUnsaved(consequence: string): Promise<boolean> {
    if (!store().dirty) return true;
    const choice = await dialogs.askUnsaved(consequence, projectName());
    if (choice === 'save') return saveNow();
    return choice === 'discard';
  }

  /**
   * Opens the show at `path`. Quiet (a restored session): no dialog, the recent list as it is,
   * and the reason of a failure handed to `onFailure` instead, in the words of its dialog.
   */
  async function openPath(path: string, options: OpenOptions): Promise<boolean> {
    const { quiet } = options;
    const failed = (title: string, message: string, detail: string): false => {
      if (quiet) options.onFailure?.(`${title}: ${detail}`);
      else alert(title, message, 'error');
      return false;
    };
    const damaged = (error: unknown): false =>
      failed(t('files.corruptTitle'), t('files.corruptMessage', { path, error: failureText(error) }), failureText(error));
    const withPath = (title: string, detail: string): false => failed(title, `${path}\n\n${detail}`, detail);
    let text: unknown;
    try {
      text = await backend.readProjectFile(path);
    } catch (error) {
      // A damaged file is still there to be mended, and a file of another kind is still there
      // too: either keeps its place in Open Recent.
      const refusal = readRefusal(error);
      if (refusal === 'damaged') return damaged(error);
      if (refusal === 'invalid') return withPath(t('files.invalidProjectTitle'), failureText(error));
      if (!quiet) forgetRecent(path);
      return withPath(t('files.openFailedTitle'), failureText(error));
    }
    let document: unknown;
    try {
      document = JSON.parse(String(text));
    } catch (error) {
      return damaged(error);
    }
    const invalid = validateProjectData(document);
    if (invalid !== null) return withPath(t('files.invalidProjectTitle'), invalid);
    let audio: ResolvedAudio = { urls: {}, missing: [] };
    try {
      audio = await deps.resolveAudioUrls(document);
    } catch {
      // opened without audio addresses; nothing is reported missing
    }
    try {
      store().importProject(document, { audioUrls: audio.urls });
    } catch (error) {
      return withPath(t('files.openProjectFailedTitle'), failureText(error));
    }
    store().markSaved({ projectName: pathDisplayName(path) });
    setCurrentPath(path);
    rememberRecent(path);
    if (audio.missing.length > 0) {
      alert(t('files.missingAudioTitle'), t('files.missingAudioMessage', { n: audio.missing.length }), 'warn');
    }
    return true;
  }

  /** A project file chosen in the browser preview: no audio store, no path. */
  async function openInBrowser(): Promise<boolean> {
    try {
      const chosen = await deps.browser.pick();
      if (!chosen) return false;
      const document: unknown = JSON.parse(chosen.text);
      const invalid = validateProjectData(document);
      if (invalid !== null) {
        alert(t('files.invalidProjectTitle'), invalid, 'error');
        return false;
      }
      store().importProject(document);
      store().markSaved({ projectName: pathDisplayName(chosen.name) });
      setCurrentPath(null);
      return true;
    } catch (error) {
      alert(t('files.openProjectFailedTitle'), failureText(error), 'error');
      return false;
    }
  }

  async function chooseAndOpen(): Promise<boolean> {
    if (!(await desktop())) return openInBrowser();
    let answer: unknown;
    try {
      answer = await backend.openDialog();
    } catch (own) {
      try {
        answer = await deps.pageDialogs.open({ multiple: false, filters: projectFilters() });
      } catch (page) {
        bothFailed(t('files.openDialogFailed'), own, page);
        return false;
      }
    }
    if (Array.isArray(answer)) answer = answer[0];
    if (typeof answer !== 'string' || answer === '') return false;
    return openPath(answer, { quiet: false });
  }

  async function finalQuit(): Promise<boolean> {
    try {
      await session.flushSession();
    } catch {
      // the back end still holds the last session it was given
    }
    let taken = false;
    try {
      taken = await backend.confirmQuit();
    } catch {
      taken = false;
    }
    if (!taken) deps.closeWindow();
    return true;
  }

  async function quitNow(): Promise<boolean> {
    if (!store().dirty) {
      const yes = await dialogs.askConfirm(
        t('files.quitTitle'),
        t('files.quitConfirmMessage'),
        t('files.quit'),
        t('dialogs.cancel'),
      );
      return yes ? finalQuit() : false;
    }
    const choice = await dialogs.showDialog({
      title: t('files.quitTitle'),
      kind: 'warn',
      message: t('files.quitUnsavedMessage', { name: projectName() }),
      buttons: [
        { id: 'save', label: t('files.saveAndQuit'), primary: true },
        { id: 'discard', label: t('files.quitWithoutSaving'), danger: true },
        { id: 'cancel', label: t('dialogs.cancel') },
      ],
    });
    if (choice === 'discard') {
      session.markDiscarded();
      return finalQuit();
    }
    if (choice !== 'save') return false;
    if (!(await saveNow())) return false;
    if (store().dirty) {
      const anyway = await dialogs.askConfirm(
        t('files.stillUnsavedTitle'),
        t('files.stillUnsavedMessage'),
        t('files.quit'),
        t('dialogs.cancel'),
        true,
      );
      if (!anyway) return false;
    }
    return finalQuit();
  }

  async function closeFolder(): Promise<boolean> {
    try {
      const s = store();
      const folder = s.folders.find((f) => f.id === s.activeFolderId);
      if (!folder) return false;
      if (s.folders.length <= 1) {
        alert(t('files.cannotDeleteTitle'), t('files.lastFolderMessage'), 'warn');
        return false;
      }
      const playing = folder.id === s.playingFolderId && (s.running || s.ltc.reading);
      const counts = {
        name: folder.name,
        cues: folder.children.length,
        clips: Object.values(s.clips).filter((clip) => clip.folderId === folder.id).length,
      };
      const yes = await dialogs.askConfirm(
        t('files.deleteFolderTitle'),
        t(playing ? 'files.deleteFolderPlayingMessage' : 'files.deleteFolderMessage', counts),
        t('files.deleteFolderButton'),
        t('dialogs.cancel'),
        true,
      );
      if (!yes) return false;
      store().deleteFolder(folder.id);
      return true;
    } catch {
      return false;
    }
  }

  /** "• " while unsaved, the project's name, then the product. */
  function windowTitle(): string {
    return `${store().dirty ? '• ' : ''}${projectName()} — Orvalis`;
  }

  const operations = {
    newFile: (): Promise<boolean> =>
      exclusive(async () => {
        if (!(await settleUnsaved(t('files.unsavedLoseOnNew')))) return false;
        store().newProject();
        setCurrentPath(null);
        return true;
      }),
    openFile: (): Promise<boolean> =>
      exclusive(async () => {
        if (!(await settleUnsaved(t('files.unsavedLoseOnOpen')))) return false;
        return chooseAndOpen();
      }),
    save: (): Promise<boolean> => exclusive(saveNow),
    saveAs: (): Promise<boolean> => exclusive(saveAsNow),
    openRecentPath: (path: unknown): Promise<boolean> =>
      exclusive(async () => {
        if (typeof path !== 'string' || path === '') return false;
        if (!(await settleUnsaved(t('files.unsavedLoseOnOpen')))) return false;
        return openPath(path, { quiet: false });
      }),
    requestQuit: (): Promise<boolean> => {
      // The back end's watchdog waits for this answer whatever the page is busy with.
      void backend.quitAck().catch(() => undefined);
      return exclusive(quitNow);
    },
    closeFolder,
    adoptRestoredPath: (path: unknown): void => setCurrentPath(typeof path === 'string' && path !== '' ? path : null),
    /** Opens a restored session's file without a dialog; `onFailure` hears why it could not. */
    restoreOpen: (path: unknown, onFailure?: (reason: string) => void): Promise<boolean> =>
      exclusive(async () =>
        typeof path === 'string' && path !== '' ? openPath(path, { quiet: true, onFailure }) : false,
      ),
  };

  return {
    ...operations,
    closeApp: operations.requestQuit,
    windowTitle,
    getState: (): FileOpsState => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export type FileOpsController = ReturnType<typeof createFileOps>;
