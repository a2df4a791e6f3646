import { describe, expect, it } from 'vitest';
import {
  badgeOf,
  clampGeom,
  defaultGeom,
  footerOf,
  hitBox,
  isConnected,
  isLit,
  pointerValue,
  readGeom,
  somethingFresh,
  surfaceScale,
  tabRow,
  tooltipOf,
} from './panelGeom';
import type { ControlTarget } from './types';

describe('panel geometry', () => {
  it.each([
    ['below the toolbar', { toolbarBottom: 80, titleBottom: 36 }, { x: 1600 - 520 - 24, y: 86, w: 520, h: 430 }],
    ['below the title bar without toolbar', { toolbarBottom: null, titleBottom: 36 }, { x: 1056, y: 82, w: 520, h: 430 }],
    ['without either bar', { toolbarBottom: null, titleBottom: null }, { x: 1056, y: 48, w: 520, h: 430 }],
  ])('places the first panel %s', (_, bars, want) => {
    expect(defaultGeom({ w: 1600, h: 900 }, bars)).toEqual(want);
  });

  it('assumes a 1400 x 900 window when the size is unknown', () => {
    expect(defaultGeom(null, { toolbarBottom: null, titleBottom: null }).x).toBe(1400 - 520 - 24);
    expect(clampGeom({ x: 5000, y: 5000, w: 520, h: 430 }, { w: NaN, h: 0 }, 0)).toEqual({
      x: 1400 - 520 - 4,
      y: 900 - 430 - 4,
      w: 520,
      h: 430,
    });
  });

  it.each([
    // A stored geometry larger than the window shrinks to it and comes back inside.
    ['too large', { x: -50, y: 0, w: 3000, h: 2000 }, { w: 1000, h: 700 }, 40, { x: 4, y: 40, w: 992, h: 656 }],
    // A window made smaller pushes the panel back in without shrinking what still fits.
    ['off to the right and below', { x: 900, y: 600, w: 400, h: 300 }, { w: 1000, h: 700 }, 40, { x: 596, y: 396, w: 400, h: 300 }],
    // The minimum size holds even in a tiny window.
    ['below the minimum', { x: 10, y: 50, w: 100, h: 100 }, { w: 1000, h: 700 }, 40, { x: 10, y: 50, w: 300, h: 240 }],
    // The head never hides under the title bar.
    ['above the title bar', { x: 10, y: 5, w: 400, h: 300 }, { w: 1000, h: 700 }, 40, { x: 10, y: 40, w: 400, h: 300 }],
  ])('clamps a geometry %s', (_, geom, win, title, want) => {
    expect(clampGeom(geom, win, title)).toEqual(want);
  });

  it.each([
    [{ x: 1, y: 2, w: 300, h: 240 }, { x: 1, y: 2, w: 300, h: 240 }],
    [{ x: 1, y: 2, w: '300', h: 240 }, null],
    [{ x: 1, y: 2, w: Infinity, h: 240 }, null],
    [null, null],
    ['{"x":1}', null],
  ])('reads a stored geometry %j', (raw, want) => {
    expect(readGeom(raw)).toEqual(want);
  });
});

describe('surface', () => {
  it.each([
    [504, 404, 1000, 800, 0.5],
    [1004, 404, 1000, 200, 1],
    [2004, 404, 1000, 200, 2],
    [10, 10, 10000, 10000, 0.02],
    [504, 404, 0, 0, 400],
  ])('scales a layout into a %d x %d stage', (sw, sh, lw, lh, want) => {
    expect(surfaceScale(sw, sh, lw, lh)).toBeCloseTo(want);
  });

  it('gives hit areas at least 2 pixels and round controls a round corner', () => {
    expect(hitBox({ x: 100, y: 40, w: 2, h: 200, radius: 0, round: false }, 0.5)).toEqual({
      left: 50,
      top: 20,
      width: 2,
      height: 100,
      radius: 2,
    });
    expect(hitBox({ x: 0, y: 0, w: 80, h: 80, radius: 10, round: true }, 0.5).radius).toBe('50%');
    expect(hitBox({ x: 0, y: 0, w: 80, h: 80, radius: 20, round: false }, 0.5).radius).toBe(10);
  });

  it('gives tab rows only to pagers with two pages or more', () => {
    const page = { id: 'a', name: 'A' };
    expect(tabRow({ x: 10, y: 20, w: 400, tabH: 0, pages: [page] }, 0.5)).toBeNull();
    expect(tabRow({ x: 10, y: 20, w: 400, tabH: 0, pages: [page, page] }, 0.5)).toEqual({
      left: 5,
      top: 10,
      width: 200,
      height: 20,
    });
    expect(tabRow({ x: 0, y: 0, w: 400, tabH: 10, pages: [page, page] }, 0.5)?.height).toBe(16);
  });
});

describe('values from the pointer', () => {
  const box = { left: 100, top: 200, width: 40, height: 160 };
  it.each([
    // A vertical fader clicked a quarter of its height below its top gives 0.75.
    ['vertical fader, quarter below the top', { type: 'FADER', w: 20, h: 80 }, 120, 240, 0.75],
    ['vertical fader, bottom', { type: 'FADER', w: 20, h: 80 }, 120, 360, 0],
    ['square fader counts as vertical', { type: 'FADER', w: 50, h: 50 }, 120, 200, 1],
    ['horizontal fader, a quarter from the left', { type: 'FADER', w: 80, h: 20 }, 110, 300, 0.25],
    ['radial reads the height', { type: 'RADIAL', w: 80, h: 20 }, 110, 280, 0.5],
    ['encoder reads the height', { type: 'ENCODER', w: 40, h: 40 }, 110, 320, 0.25],
    ['XY reads the height', { type: 'XY', w: 40, h: 40 }, 139, 200, 1],
    ['outside the box is clamped', { type: 'FADER', w: 20, h: 80 }, 120, 100, 1],
    ['a button has no value', { type: 'BUTTON', w: 20, h: 80 }, 120, 240, undefined],
  ])('%s', (_, node, px, py, want) => {
    const value = pointerValue(node, box, px, py);
    if (want === undefined) expect(value).toBeUndefined();
    else expect(value).toBeCloseTo(want);
  });
});

describe('marks and texts', () => {
  const midi: ControlTarget = { kind: 'clip', address: '/composition/layers/1/clips/1/connect', dev: 'TouchOSC', label: 'L1 C1', via: 'midi' };
  const set: ControlTarget = { kind: 'set', address: '/composition/layers/1/video/opacity', dev: '', value: 0.5, label: 'L1 Opacity', via: 'osc' };

  it.each([
    [[midi, set], 40, 20, 'MIDI'],
    [[set], 40, 20, 'OSC'],
    [[set], 25, 20, null],
    [[set], 40, 15, null],
    [[], 40, 20, null],
  ])('badge %#', (targets, w, h, want) => {
    expect(badgeOf(targets as ControlTarget[], w, h)).toBe(want);
  });

  it('writes the tooltip with the name, else the type, and one line per target', () => {
    expect(tooltipOf({ name: 'Go', type: 'BUTTON' }, [midi, set], 'Not mapped')).toBe(
      'Go\n→ L1 C1  (MIDI)\n→ L1 Opacity = 0.5  (OSC)',
    );
    expect(tooltipOf({ name: '', type: 'FADER' }, [], 'Not mapped')).toBe('FADER\nNot mapped');
  });

  it.each([
    ['a fresh hint first', { text: 'done', at: 1000, ok: true }, 4999, false, null, { kind: 'hint', text: 'done', ok: true }],
    ['auto trigger off', { text: 'old', at: 1000, ok: true }, 5000, false, { name: 'A' }, { kind: 'needAuto' }],
    ['a selected cue', null, 0, true, { name: 'Intro' }, { kind: 'forCue', name: 'Intro' }],
    ['a cue without name', null, 0, true, { name: '' }, { kind: 'forCue', name: '—' }],
    ['no cue', null, 0, true, null, { kind: 'needCue' }],
  ])('footer: %s', (_, hint, now, auto, cue, want) => {
    expect(footerOf(hint, now, auto, cue)).toEqual(want);
  });

  it('flashes a control for 450 ms, a control named "__proto__" like any other', () => {
    const lit = new Map([['__proto__', 1000]]);
    expect(isLit('__proto__', lit, null, 1449)).toBe(true);
    expect(isLit('__proto__', lit, null, 1450)).toBe(false);
    expect(isLit('constructor', lit, null, 1000)).toBe(false);
    expect(isLit('b', new Map(), { id: 'b', at: 1000 }, 1200)).toBe(true);
    expect(somethingFresh(lit, null, null, 1200)).toBe(true);
    expect(somethingFresh(lit, { text: '', at: 0, ok: true }, { at: 0 }, 5000)).toBe(false);
  });

  it('counts the tablet connected while its port is there or for 8 s after a message', () => {
    expect(isConnected(true, 0, 100000)).toBe(true);
    expect(isConnected(false, 1000, 8999)).toBe(true);
    expect(isConnected(false, 1000, 9000)).toBe(false);
    expect(isConnected(false, 0, 10)).toBe(false);
  });
});
