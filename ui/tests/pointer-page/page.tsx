// A page holding the pointer utilities and the theme dialog for the browser test: a context
// menu anywhere on the page, a cue card to drag onto a lane, a handle followed with
// trackPointerDrag, a field whose text fits its box, and the theme dialog. Two entries mount it
// under the main window's and the mini window's style sheet. The test reads what happened from
// `window.__page` and drives the field through `window.__fit`.
import { useEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { ContextMenuHost, showContextMenu } from '../../src/pointer/contextMenu';
import { onDragActive, registerDropTarget, startCueDrag, type DragItem } from '../../src/pointer/drag';
import { useFitFontSize } from '../../src/pointer/fitFontSize';
import { installPointerShim } from '../../src/pointer/shim';
import { trackPointerDrag } from '../../src/pointer/track';
import { loadTheme, ThemeDialog, type ThemeValue } from '../../src/theme';

interface PageLog {
  chosen: string[];
  drops: Array<{ x: number; y: number; item: DragItem }>;
  activity: boolean[];
  themes: ThemeValue[];
  track: string[];
}

interface FitControls {
  setText: (text: string) => void;
  setWidth: (width: number) => void;
}

declare global {
  interface Window {
    __page: PageLog;
    __fit?: FitControls;
  }
}

function Lane() {
  const lane = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!lane.current) return;
    return registerDropTarget(lane.current, (x, y, item) => window.__page.drops.push({ x, y, item }));
  }, []);
  return (
    <div className="timeline-scroll" style={{ position: 'absolute', left: 300, top: 200, width: 400, height: 200 }}>
      <div ref={lane} data-testid="lane" style={{ height: 100, background: '#222' }} />
      <div data-testid="lane-cover" style={{ position: 'absolute', left: 20, top: 20, width: 40, height: 40, background: '#444' }} />
    </div>
  );
}

/** A timecode-like readout: bold, spaced letters, padding, a width the test changes. */
function FitField() {
  const box = useRef<HTMLDivElement>(null);
  const [text, setText] = useState('00:00:00:00');
  const [width, setWidth] = useState(120);
  const size = useFitFontSize(box, text, 40);
  useEffect(() => {
    window.__fit = { setText, setWidth };
  }, []);
  return (
    <div
      ref={box}
      data-testid="fit"
      data-size={size}
      style={{
        position: 'absolute',
        left: 20,
        top: 580,
        width,
        padding: '0 6px',
        boxSizing: 'border-box',
        whiteSpace: 'nowrap',
        overflow: 'hidden',
        fontSize: size,
        fontWeight: 700,
        letterSpacing: '0.04em',
        lineHeight: 1.2,
      }}
    >
      <span data-testid="fit-text">{text}</span>
    </div>
  );
}

function Handle() {
  const log = (entry: string) => window.__page.track.push(entry);
  return (
    <div
      data-testid="handle"
      style={{ position: 'absolute', left: 20, top: 700, width: 80, height: 40, background: '#555' }}
      onPointerDown={() => {
        log('start');
        trackPointerDrag(
          (event) => log(`move ${event.clientX},${event.clientY}`),
          (event, cancelled) => log(`end ${event.type} ${cancelled}`),
        );
      }}
    />
  );
}

function Page() {
  const [theme, setTheme] = useState<ThemeValue | null>(null);
  const item = (label: string, extra: Record<string, unknown> = {}) => ({
    label,
    testid: `menu-${label}`,
    on: () => window.__page.chosen.push(label),
    ...extra,
  });
  return (
    <div
      data-testid="surface"
      style={{ position: 'fixed', inset: 0 }}
      onContextMenu={(event) =>
        showContextMenu(event, [
          item('Copy', { checked: true }),
          item('Paste', { checked: false }),
          null,
          { sep: true },
          item('A rather long entry that makes the menu wide'),
          item('Delete', { danger: true }),
          item('Disabled', { disabled: true }),
        ])
      }
    >
      <div
        data-testid="cue"
        style={{ position: 'absolute', left: 20, top: 20, width: 120, height: 30, background: '#555' }}
        onPointerDown={(event) => startCueDrag(event, { id: 'c1', name: 'Intro', color: '#aa3300' }, null)}
      />
      <button type="button" data-testid="open-theme" style={{ position: 'absolute', left: 20, top: 80 }} onClick={() => setTheme(loadTheme())}>
        theme
      </button>
      <div data-testid="press-a" style={{ position: 'absolute', left: 20, top: 500, width: 100, height: 60, background: '#333' }} />
      <div data-testid="press-b" style={{ position: 'absolute', left: 160, top: 500, width: 100, height: 60, background: '#333' }} />
      <Lane />
      <FitField />
      <Handle />
      {theme && (
        <ThemeDialog
          theme={theme}
          onChange={(next) => {
            window.__page.themes.push(next);
            setTheme(next);
          }}
          onClose={() => setTheme(null)}
        />
      )}
      <ContextMenuHost />
    </div>
  );
}

/** Installs the shim and the drag log, then mounts the page. */
export function mountPage(): void {
  window.__page = { chosen: [], drops: [], activity: [], themes: [], track: [] };
  installPointerShim(window);
  onDragActive((active) => window.__page.activity.push(active));
  const root = document.getElementById('root');
  if (root) createRoot(root).render(<Page />);
}
