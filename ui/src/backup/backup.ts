// The interface's half of the backup machines.

/** Starts the module once per page. */
export function startBackup(): void {}

export async function saveBackupConfig(_patch: Record<string, unknown>): Promise<void> {}
