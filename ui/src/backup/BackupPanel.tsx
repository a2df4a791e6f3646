// The backup panel.
export function BackupPanel() {
  return null;
}
