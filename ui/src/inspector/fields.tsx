// Small fields the inspector's forms share: a timecode field that commits when it loses focus,
// and the colour swatches.

import { formatTc, parseTc } from '../model/timecode';

export const COLOR_PALETTE: readonly string[] = [
  '#ff7a1a', '#ff9f43', '#ffd32a', '#fffa65', '#c8ff5a', '#7bed9f', '#3dffa0', '#2bcbba',
  '#2ad4ff', '#48dbfb', '#54a0ff', '#5f6dff', '#7b6dff', '#9b59ff', '#c56cf0', '#e056fd',
  '#ff6b9d', '#ff4d8d', '#ff5e57', '#ff3838', '#d63031', '#ff7675', '#fab1a0', '#e17055',
  '#ffffff', '#c8d6e5', '#8395a7', '#576574', '#2f3640', '#1e272e', '#10ac84', '#0abde3',
];

export interface TcFieldProps {
  label: string;
  frames: number;
  fps: number;
  onCommit(frames: number): void;
  testid: string;
}

/**
 * HH:MM:SS:FF of a frame count. The field is made anew whenever the stored value changes (its
 * key), so it always shows what the store holds; typed text commits when the field loses focus.
 */
export function TcField({ label, frames, fps, onCommit, testid }: TcFieldProps) {
  const shown = formatTc(frames, fps);
  return (
    <label className="insp-field">
      <span className="insp-label">{label}</span>
      <input
        key={`${frames}@${fps}`}
        className="insp-tc"
        data-testid={testid}
        defaultValue={shown}
        spellCheck={false}
        onKeyDown={(event) => {
          if (event.key === 'Enter') event.currentTarget.blur();
        }}
        onBlur={(event) => {
          const text = event.currentTarget.value;
          if (text === shown) return;
          onCommit(parseTc(text, fps));
        }}
      />
    </label>
  );
}

export interface SwatchesProps {
  current?: string;
  onPick(color: string): void;
  testid: string;
}

export function Swatches({ current, onPick, testid }: SwatchesProps) {
  const marked = (current ?? '').toLowerCase();
  return (
    <div className="insp-swatches" data-testid={testid}>
      {COLOR_PALETTE.map((color) => (
        <button
          key={color}
          type="button"
          className={color === marked ? 'insp-swatch current' : 'insp-swatch'}
          style={{ background: color }}
          title={color}
          aria-label={color}
          onClick={() => onPick(color)}
        />
      ))}
    </div>
  );
}
