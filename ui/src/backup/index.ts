export { BackupPanel } from './BackupPanel';
export { saveBackupConfig, startBackup } from './backup';
