export { exportProject, normalizeProject, validateProjectData, PROJECT_FORMAT, ProjectValidationError } from './project';
export { audioRef, audioRefId, audioUrlOf } from './audioRefs';
