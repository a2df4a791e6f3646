export { useFileOps, followWindowTitle, type FileOps } from './useFileOps';
export {
  createFileOps,
  failureText,
  isProjectPath,
  pathDisplayName,
  readRecent,
  RECENT_KEY,
  RECENT_LIMIT,
  type FileOpsController,
  type FileOpsDeps,
} from './fileOps';
