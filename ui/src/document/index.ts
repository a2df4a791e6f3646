export { exportProject, normalizeProject, validateProjectData, PROJECT_FORMAT } from './project';
export { ProjectValidationError } from './actions';
export { audioRef, audioRefId, audioUrlOf } from './audioRefs';
