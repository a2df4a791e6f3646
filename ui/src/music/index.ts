export { MusicLibrary } from './MusicLibrary';
export { useMusicPlayback } from './playback';
export { cachedWaveOverview, waveDetail, waveOverview, type WaveOverview } from './waveCache';
