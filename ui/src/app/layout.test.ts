import { describe, expect, it } from 'vitest';
import { defaultPanels } from '../store/defaults';
import {
  bodyColumns,
  DEFAULT_LAYOUT,
  draggedSize,
  layoutFromStored,
  mergeStoredPanels,
  type LayoutSizes,
} from './layout';

describe('stored layout', () => {
  const wide = { width: 1600, height: 1000 };
  it.each<[string, unknown, { width?: number; height?: number } | null, Partial<LayoutSizes>]>([
    ['a left column wider than 35 % of a 1600 px window', { leftW: 5000 }, wide, { leftW: 560 }],
    ['a size that is not a number', { leftW: 'wide', rightW: null }, wide, { leftW: 290, rightW: 320 }],
    ['nothing stored', null, wide, {}],
    ['not an object', [400], wide, {}],
    ['sizes below their minimum', { dockHeight: 10, leftW: 0, cueListH: -5, timelineH: 50 }, wide, { dockHeight: 80, leftW: 160, cueListH: 80, timelineH: 140 }],
    ['no window size known: 1600 x 1000', { rightW: 5000, dockHeight: 5000 }, null, { rightW: 560, dockHeight: 500 }],
    ['a window smaller than 800 x 600 counts as 800 x 600', { leftW: 5000, cueListH: 5000, timelineH: 5000 }, { width: 500, height: 300 }, { leftW: 280, cueListH: 360, timelineH: 360 }],
    ['sizes in range kept as stored', { leftW: 300.5, timelineH: 420 }, wide, { leftW: 300.5, timelineH: 420 }],
  ])('%s', (_name, stored, inner, expected) => {
    expect(layoutFromStored(stored, inner)).toEqual({ ...DEFAULT_LAYOUT, ...expected });
  });
});

describe('divider drags', () => {
  const win = { width: 1200, height: 800 };
  it.each<[keyof LayoutSizes, number, number, number, number]>([
    ['leftW', 290, 50, 0, 340],
    ['leftW', 290, 1000, 0, 900], // at most the window width less 300
    ['leftW', 290, -500, 0, 120],
    ['rightW', 320, -40, 0, 360], // dragged towards the centre: grows
    ['rightW', 320, 40, 0, 280],
    ['dockHeight', 220, 0, -100, 320], // dragged up: grows
    ['dockHeight', 220, 0, -1000, 640], // at most the window height less 160
    ['cueListH', 320, 0, 500, 600], // at most the window height less 200
    ['timelineH', 300, 0, -400, 100],
    ['timelineH', 300, 0, 900, 660],
  ])('%s from %d moved (%d, %d) gives %d', (size, start, dx, dy, expected) => {
    expect(draggedSize(size, start, dx, dy, win)).toBe(expected);
  });

  it('lays the right column out only when it shows', () => {
    expect(bodyColumns({ leftW: 290, rightW: 320 }, false)).toBe('290px 6px minmax(0, 1fr)');
    expect(bodyColumns({ leftW: 290, rightW: 320 }, true)).toBe('290px 6px minmax(0, 1fr) 6px 320px');
  });
});

describe('stored panels', () => {
  const current = { panels: defaultPanels(), showOscMonitor: false };

  it('takes the stored flags over the current ones, and the monitor flag when stored', () => {
    const merged = mergeStoredPanels({ panels: { backup: true, resolume: false }, showOscMonitor: true }, current);
    expect(merged).toEqual({ panels: { ...defaultPanels(), backup: true, resolume: false }, showOscMonitor: true });
    expect(mergeStoredPanels({ panels: { webremote: true } }, { ...current, showOscMonitor: true }).showOscMonitor).toBe(true);
  });

  it('ignores unknown names, values that are not flags and stored text that is not an object', () => {
    const stored = JSON.parse('{"panels":{"__proto__":{"polluted":true},"extra":true,"waveform":"yes"}}');
    const merged = mergeStoredPanels(stored, current);
    expect(merged).toEqual(current);
    expect(Object.keys(merged.panels)).toEqual(Object.keys(defaultPanels()));
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(mergeStoredPanels('panels', current)).toEqual(current);
    expect(mergeStoredPanels(null, current)).toEqual(current);
  });
});
