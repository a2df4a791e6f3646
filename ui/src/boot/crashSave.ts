// The crash screen's own Save As: a file name offered from the project's name and the path the
// user chose, made a project path.

const NOT_IN_FILE_NAMES = /[\\/:*?"<>|]+/g;
const PROJECT_PATH = /\.(orvl|json)$/i;

/** The project's name (or `untitled` when it has none) as a file name ending in ".orvl". */
export function crashSaveName(projectName: string, untitled: string): string {
  return (projectName || untitled).replace(NOT_IN_FILE_NAMES, '-') + '.orvl';
}

/** `path` with ".orvl" appended unless it already ends in ".orvl" or ".json". */
export function asProjectPath(path: string): string {
  return PROJECT_PATH.test(path) ? path : `${path}.orvl`;
}

/** How long after an automatic restore a further fault leaves the crash screen up. */
export const AUTO_RESTORE_QUIET_MS = 30_000;

/**
 * Whether a fault at `now` restores the interface by itself: the first one does, and later
 * ones only when the last automatic restore is more than 30 s old.
 */
export function restoresBySelf(autoTries: number, lastAt: number, now: number): boolean {
  return autoTries < 1 || now - lastAt > AUTO_RESTORE_QUIET_MS;
}
