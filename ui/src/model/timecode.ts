// Timecode conversions shared by both windows. Frame times are shown at the project fps
// rounded to a whole number; hours are not wrapped at 24.

export interface Timecode {
  hours: number;
  minutes: number;
  seconds: number;
  frames: number;
}

/** Whole frames per second for display: at least 1, 30 when not a number. */
export function wholeFps(fps: unknown): number {
  const value = Number(fps);
  if (typeof fps !== 'number' || Number.isNaN(value)) return 30;
  return Math.max(1, Math.round(value));
}

function wholePart(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? Math.max(0, Math.floor(n)) : 0;
}

export function framesToTc(frames: number, fps: number): Timecode {
  const rate = wholeFps(fps);
  const total = wholePart(frames);
  const secondsTotal = Math.floor(total / rate);
  return {
    hours: Math.floor(secondsTotal / 3600),
    minutes: Math.floor(secondsTotal / 60) % 60,
    seconds: secondsTotal % 60,
    frames: total % rate,
  };
}

export function tcToFrames(tc: Partial<Timecode>, fps: number): number {
  const rate = wholeFps(fps);
  const hours = wholePart(tc.hours);
  const minutes = wholePart(tc.minutes);
  const seconds = wholePart(tc.seconds);
  const frames = wholePart(tc.frames);
  return ((hours * 60 + minutes) * 60 + seconds) * rate + Math.min(rate - 1, frames);
}

const two = (n: number): string => String(n).padStart(2, '0');

/**
 * HH:MM:SS:FF. A drop-frame source is shown with ";" before the frames, as timecode readers
 * conventionally mark it; the count itself is unchanged.
 */
export function formatTc(frames: number, fps: number, dropFrame = false): string {
  const tc = framesToTc(frames, fps);
  return `${two(tc.hours)}:${two(tc.minutes)}:${two(tc.seconds)}${dropFrame ? ';' : ':'}${two(tc.frames)}`;
}

export function formatHms(frames: number, fps: number): string {
  const tc = framesToTc(frames, fps);
  return `${two(tc.hours)}:${two(tc.minutes)}:${two(tc.seconds)}`;
}

/** Frames of a typed time: H:M:S:F, M:S:F, S:F or S (":", ";" or "." between parts). */
export function parseTc(text: string, fps: number): number {
  const parts = String(text ?? '')
    .trim()
    .split(/[:;.]/)
    .map((part) => {
      const n = parseInt(part, 10);
      return Number.isFinite(n) ? n : 0;
    });
  const padded: number[] | null =
    parts.length === 4
      ? parts
      : parts.length === 3
        ? [0, ...parts]
        : parts.length === 2
          ? [0, 0, ...parts]
          : parts.length === 1
            ? [0, 0, parts[0], 0]
            : null;
  if (!padded) return 0;
  const [hours, minutes, seconds, frames] = padded;
  return tcToFrames({ hours, minutes, seconds, frames }, fps);
}
