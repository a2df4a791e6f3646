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
  restoreOpen(path: string): Promise<boolean>;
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

async function restoreSession(deps: BootDeps): Promise<void> {
  const result = await deps.restoreSessionFromMirror();
  if (!deps.alive()) return;
  if (result.restored) {
    deps.fileOps().adoptRestoredPath(result.path ?? null);
    reportRestore(deps, result);
    return;
  }
  if (!result.reopen) return;
  // The saved file is as new as the autosave: open it, and fall back on the autosave only when
  // the file cannot be opened.
  if (await deps.fileOps().restoreOpen(result.reopen)) {
    if (deps.alive()) deps.log('·', deps.t('app.autosaveRestored', { name: result.reopen }));
    return;
  }
  if (result.fallback === undefined || result.fallback === null || !deps.alive()) return;
  const back = await deps.restoreFallback(result.fallback, result.missing ?? []);
  if (!back?.restored || !deps.alive()) return;
  deps.fileOps().adoptRestoredPath(back.path ?? null);
  deps.log('·', deps.t('app.autosaveRestored', { name: restoredName(deps, back.path) }));
}

async function reportSetAside(deps: BootDeps): Promise<void> {
  const status = await deps.autosaveStatus();
  const dir = status && typeof status === 'object' ? (status as { setAside?: unknown }).setAside : null;
  if (typeof dir !== 'string' || dir === '' || !deps.alive()) return;
  deps.warn(deps.t('app.autosaveSetAsideTitle'), deps.t('app.autosaveSetAsideMessage', { dir }));
}

async function openHandedOver(deps: BootDeps): Promise<void> {
  const path = await deps.pendingOpenPath();
  if (typeof path !== 'string' || path === '' || !deps.alive()) return;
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
  deps
    .onOpenProjectFile(() => {
      if (handedOver && deps.alive()) handedOver = handedOver.then(takeHandedOver);
    })
    .catch((error: unknown) => deps.logError('open-project-file listener:', error));
  await step(deps, 'session restore', () => restoreSession(deps));
  deps.startShowLoaded();
  await step(deps, 'set-aside notice', () => reportSetAside(deps));
  handedOver = takeHandedOver();
  await handedOver;
  await step(deps, 'interface state', () => applyInterfaceState(deps));
  startServices(deps);
  deps.setTimer(() => {
    deps.autosaveBootOk().catch(() => undefined);
  }, BOOT_OK_DELAY_MS);
}
