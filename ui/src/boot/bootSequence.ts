// What the main window does once `App` has rendered for the first time: restore the last
// session, tell of autosaves set aside, open a file handed over at start, put the saved
// interface state back, start the background services, and tell the back end that this start
// did not crash. Each step catches its own failure so that the next one still runs.

/** The answer of the session mirror's start-up restore. */
export interface RestoreResult {
  restored: boolean;
  source?: 'ram' | 'disk';
  path?: string | null;
  dirty?: boolean;
  missing?: string[];
  reopen?: string | null;
  discarded?: boolean;
  fallback?: unknown;
}

/** The part of the file operations the boot sequence uses. */
export interface BootFileOps {
  adoptRestoredPath(path: string | null): unknown;
  /** Opens without a dialog; `onFailure` hears why the file could not be opened. */
  restoreOpen(path: string, onFailure?: (reason: string) => void): Promise<boolean>;
  openRecentPath(path: string): Promise<boolean>;
}

export type TextParams = Record<string, string | number>;

export interface BootDeps {
  restoreSessionFromMirror(): Promise<RestoreResult>;
  restoreFallback(light: unknown, missing: string[]): Promise<RestoreResult | null>;
  loadSavedState(): Promise<unknown>;
  applySavedState(state: unknown): unknown;
  autosaveStatus(): Promise<unknown>;
  pendingOpenPath(): Promise<unknown>;
  /** Subscribes to the back end's "open-project-file": a later start of the program handed a file over. */
  onOpenProjectFile(handler: () => void): Promise<unknown>;
  autosaveBootOk(): Promise<unknown>;
  /** The file operations of the mounted `App`, as of now. */
  fileOps(): BootFileOps;
  /** Told when the session restore is over, whatever came of it. */
  startShowLoaded(): void;
  /** The background services' start functions, in the order they start. */
  services: ReadonlyArray<() => unknown>;
  warn(title: string, message: string): void;
  /** A line in the interface's OSC log. */
  log(mark: string, text: string): void;
  /** How many of the project's songs have their audio among `missing`. */
  songsMissingAudio(missing: string[]): number;
  t(key: string, params?: TextParams): string;
  setTimer(callback: () => void, ms: number): void;
  /** False once the `App` that runs this sequence has been unmounted. */
  alive(): boolean;
  /** Console output for a step that failed. */
  logError(...parts: unknown[]): void;
}

/** How long after the services start the back end hears that this start went well. */
export const BOOT_OK_DELAY_MS = 1500;

async function step(deps: BootDeps, name: string, body: () => Promise<void>): Promise<void> {
  try {
    await body();
  } catch (error) {
    deps.logError(`Boot step "${name}" failed:`, error);
  }
}

function restoredName(deps: BootDeps, path: string | null | undefined): string {
  return path || deps.t('store.untitledProject');
}

/** Tells the user what came back: a restarted interface asks for attention, a disk restore logs. */
function reportRestore(deps: BootDeps, result: RestoreResult): void {
  const n = deps.songsMissingAudio(result.missing ?? []);
  const missingMessage = () => deps.t('app.uiRestartedMessageMissing', { n });
  if (result.source === 'ram') {
    deps.warn(deps.t('app.uiRestartedTitle'), n === 0 ? deps.t('app.uiRestartedMessage') : missingMessage());
    return;
  }
  deps.log('·', deps.t('app.autosaveRestored', { name: restoredName(deps, result.path) }));
  if (n > 0) deps.warn(deps.t('app.uiRestartedTitle'), missingMessage());
}

/**
 * Brings the last session back. Resolves to the path of a saved show whose file could not be
 * read (the operator has been told), else null.
 */
async function restoreSession(deps: BootDeps): Promise<string | null> {
  const result = await deps.restoreSessionFromMirror();
  if (!deps.alive()) return null;
  if (result.restored) {
    deps.fileOps().adoptRestoredPath(result.path ?? null);
    reportRestore(deps, result);
    return null;
  }
  const path = result.reopen;
  if (!path) return null;
  // The saved file is as new as the autosave: open it, and fall back on the autosave only when
  // the file cannot be opened.
  let reason = '';
  if (await deps.fileOps().restoreOpen(path, (why) => (reason = why))) {
    if (deps.alive()) deps.log('·', deps.t('app.autosaveRestored', { name: path }));
    return null;
  }
  if (!deps.alive()) return null;
  const error = reason || deps.t('files.unknownError');
  const fallback = result.fallback;
  const back =
    fallback === undefined || fallback === null ? null : await deps.restoreFallback(fallback, result.missing ?? []);
  if (!deps.alive()) return null;
  // The file on disk is still what it was: the operator hears why the show is not from it, and a
  // show taken from the autosave instead is held in no file (the session mirror marks it unsaved).
  if (back?.restored) {
    deps.fileOps().adoptRestoredPath(back.path ?? null);
    reportRestore(deps, back);
    deps.warn(deps.t('app.reopenFailedTitle'), deps.t('app.reopenFailedRestoredMessage', { path, error }));
  } else {
    deps.warn(deps.t('app.reopenFailedTitle'), deps.t('app.reopenFailedMessage', { path, error }));
  }
  return path;
}

async function reportSetAside(deps: BootDeps): Promise<void> {
  const status = await deps.autosaveStatus();
  const dir = status && typeof status === 'object' ? (status as { setAside?: unknown }).setAside : null;
  if (typeof dir !== 'string' || dir === '' || !deps.alive()) return;
  deps.warn(deps.t('app.autosaveSetAsideTitle'), deps.t('app.autosaveSetAsideMessage', { dir }));
}

/** `unreadable`: a file the restore could not read and has told of; not opened again now. */
async function openHandedOver(deps: BootDeps, unreadable: string | null = null): Promise<void> {
  const path = await deps.pendingOpenPath();
  if (typeof path !== 'string' || path === '' || path === unreadable || !deps.alive()) return;
  await deps.fileOps().openRecentPath(path);
}

async function applyInterfaceState(deps: BootDeps): Promise<void> {
  const state = await deps.loadSavedState();
  if (state === null || typeof state !== 'object' || !deps.alive()) return;
  await deps.applySavedState(state);
}

function startServices(deps: BootDeps): void {
  if (!deps.alive()) return;
  for (const start of deps.services) {
    try {
      start();
    } catch (error) {
      deps.logError('A background service did not start:', error);
    }
  }
}

export async function runBootSequence(deps: BootDeps): Promise<void> {
  // A file handed over while the window runs stays pending in the back end, which says so with
  // "open-project-file". The start's own step takes what is pending first; each later event
  // takes the file after the open before it has ended, so none is dropped for a busy file gate.
  // An event before the start's step needs nothing: that step takes its file.
  let handedOver: Promise<void> | null = null;
  const takeHandedOver = () => step(deps, 'file from the system', () => openHandedOver(deps));
  let unreadable: string | null = null;
  deps
    .onOpenProjectFile(() => {
      if (handedOver && deps.alive()) handedOver = handedOver.then(takeHandedOver);
    })
    .catch((error: unknown) => deps.logError('open-project-file listener:', error));
  await step(deps, 'session restore', async () => {
    unreadable = await restoreSession(deps);
  });
  deps.startShowLoaded();
  await step(deps, 'set-aside notice', () => reportSetAside(deps));
  // The show named at start may be the one the restore could not read: the operator has just
  // been told, and opening it again would only ask about the restored changes and then fail.
  const ownStep = unreadable;
  handedOver = step(deps, 'file from the system', () => openHandedOver(deps, ownStep));
  await handedOver;
  await step(deps, 'interface state', () => applyInterfaceState(deps));
  startServices(deps);
  deps.setTimer(() => {
    deps.autosaveBootOk().catch(() => undefined);
  }, BOOT_OK_DELAY_MS);
}
