export { BackupPanel } from './BackupPanel';
export { applyLeaderShow, followLeader, saveBackupConfig, startBackup } from './backup';
