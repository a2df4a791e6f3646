export { MusicLibrary } from './MusicLibrary';
export { useMusicPlayback } from './playback';
export { cachedWaveOverview, decodeWaveColumns, waveDetail, waveOverview, type WaveOverview } from './waveCache';
