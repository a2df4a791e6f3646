import type { SVGProps } from 'react';

// Line icons on a 24 x 24 grid; shapes listed under FILLED are drawn solid in the text colour.
const PATHS = {
  play: { fill: 'M7 4l13 8-13 8z' },
  pause: { fill: 'M6 4h4v16H6zM14 4h4v16h-4z' },
  stop: { fill: 'M5 5h14v14H5z' },
  skipStart: { fill: 'M19 5L9 12l10 7zM5 5h2v14H5z' },
  skipEnd: { fill: 'M5 5l10 7-10 7zM17 5h2v14h-2z' },
  plus: { line: 'M12 5v14M5 12h14' },
  trash: { line: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6' },
  folder: { line: 'M3 6h6l2 2h10v11H3z' },
  copy: { line: 'M9 9h11v11H9zM5 15H4V4h11v1' },
  eyeOff: {
    line: 'M3 3l18 18M10.6 6.1A10 10 0 0 1 12 6c6 0 10 6 10 6a17 17 0 0 1-3.2 3.8M6.6 6.6C3.8 8.4 2 12 2 12s4 6 10 6a9.6 9.6 0 0 0 4.4-1.1M9.9 9.9a3 3 0 0 0 4.2 4.2',
  },
  zoomIn: { line: 'M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM21 21l-5-5M11 8v6M8 11h6' },
  zoomOut: { line: 'M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM21 21l-5-5M8 11h6' },
  chevronDown: { line: 'M6 9l6 6 6-6' },
  bolt: { fill: 'M13 2L4 14h7l-1 8 9-12h-7z' },
  pulse: { line: 'M3 12h4l3-7 4 14 3-7h4' },
  flow: { line: 'M3 4h7v6H3zM14 14h7v6h-7zM10 7h4v10h0' },
  monitor: { line: 'M3 4h18v12H3zM8 20h8M12 16v4' },
  hierarchy: { line: 'M9 3h6v5H9zM3 16h6v5H3zM15 16h6v5h-6zM12 8v4M6 16v-4h12v4' },
  close: { line: 'M6 6l12 12M18 6L6 18' },
  phone: { line: 'M7 2h10v20H7zM11 18h2' },
  scissors: {
    line: 'M6 3a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM6 15a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM20 4L8.1 15.9M14.5 14.5L20 20M8.1 8.1L12 12',
  },
  pointer: { fill: 'M5 3l14 8-6 2-2 6z' },
  lock: { line: 'M5 11h14v10H5zM8 11V7a4 4 0 0 1 8 0v4' },
  unlock: { line: 'M5 11h14v10H5zM8 11V7a4 4 0 0 1 7.7-1.5' },
  mini: { line: 'M3 4h18v16H3z', fill: 'M12 12h7v6h-7z' },
  bulb: { line: 'M9 18h6M10 22h4M12 2a7 7 0 0 0-4 12.7V16h8v-1.3A7 7 0 0 0 12 2z' },
  pads: { line: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4z', fill: 'M13 13h7v7h-7z' },
} satisfies Record<string, { line?: string; fill?: string }>;

export type IconName = keyof typeof PATHS;

export interface IconProps extends SVGProps<SVGSVGElement> {
  name: IconName;
  size?: number;
}

export function Icon({ name, size = 16, ...rest }: IconProps) {
  const shape: { line?: string; fill?: string } = PATHS[name];
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      {...rest}
    >
      {shape.line && <path d={shape.line} />}
      {shape.fill && <path d={shape.fill} fill="currentColor" stroke="none" />}
    </svg>
  );
}
