export { CueList } from './CueList';
