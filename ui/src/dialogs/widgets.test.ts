import { describe, expect, it } from 'vitest';
import { helpTipPlacement } from './widgets';

describe('help pop-over placement', () => {
  const view = { width: 1000, height: 800 };
  const pop = { width: 300, height: 200 };
  it.each([
    ['below its button when there is room', { left: 100, top: 100, bottom: 120 }, { left: 92, top: 124 }],
    ['above its button near the bottom edge', { left: 100, top: 700, bottom: 720 }, { left: 92, top: 496 }],
    ['kept inside the right edge', { left: 950, top: 100, bottom: 120 }, { left: 692, top: 124 }],
  ])('%s', (_name, button, expected) => {
    expect(helpTipPlacement(button, pop, view)).toMatchObject(expected);
  });

  it('a pop-over fitting neither below nor above ends at the bottom edge', () => {
    expect(helpTipPlacement({ left: 10, top: 400, bottom: 420 }, { width: 100, height: 500 }, view)).toMatchObject({ top: 292, left: 8, maxHeight: 784 });
  });
});
