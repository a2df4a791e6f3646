// Music playback in step with the clock.
export function useMusicPlayback(): void {}
