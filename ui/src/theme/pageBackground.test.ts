import { describe, expect, it } from 'vitest';
import { discStops, pageDiscs } from './pageBackground';

const ALPHAS = [0.18, 0.151, 0.09, 0.029, 0];

describe('the decorative discs drawn into the background image', () => {
  // A canvas refuses a stop outside 0..1: on a small window the first stops fall before the
  // centre, and the gradient must start with the alpha the style sheet's gradient has there.
  it.each([
    // larger viewport side, the stops expected
    [1600, [[0.3431, 0.18], [0.5073, 0.151], [0.6715, 0.09], [0.8358, 0.029], [1, 0]]],
    [783, [[0.0002, 0.18], [0.2502, 0.151], [0.5001, 0.09], [0.7501, 0.029], [1, 0]]],
    // r = 138: r - 180 lies 42 px before the centre, 90 px before r - 90.
    [600, [[0, 0.18 - ((0.18 - 0.151) * 42) / 90], [0.1509, 0.151], [0.434, 0.09], [0.717, 0.029], [1, 0]]],
    // r = 69: two stops before the centre, r - 90 lying 21 px before it.
    [300, [[0, 0.151 - ((0.151 - 0.09) * 21) / 90], [0.2771, 0.09], [0.6386, 0.029], [1, 0]]],
  ])('on a viewport whose larger side is %i px', (vmax, expected) => {
    const stops = discStops(0.23 * vmax, ALPHAS);
    expect(stops.length).toBe(expected.length);
    stops.forEach((stop, i) => {
      expect(stop.offset).toBeCloseTo(expected[i][0], 3);
      expect(stop.alpha).toBeCloseTo(expected[i][1], 4);
    });
    for (let i = 1; i < stops.length; i += 1) expect(stops[i].offset).toBeGreaterThanOrEqual(stops[i - 1].offset);
  });

  it('places the discs as the style sheet does, the first in the accent', () => {
    // 1600 x 1000: vmax 1600, r 368, side 1096.
    const [b1, b2, b3] = pageDiscs(1600, 1000, '1,2,3');
    expect(b1).toMatchObject({ rgb: '1,2,3', radius: 548 });
    expect(b1.x).toBeCloseTo(-0.12 * 1600 - 180 + 548, 6);
    expect(b1.y).toBeCloseTo(-0.14 * 1600 - 180 + 548, 6);
    expect(b2.rgb).toBe('160,107,255');
    // right: -16vmax - 180px
    expect(b2.x).toBeCloseTo(1600 - (-0.16 * 1600 - 180) - 548, 6);
    expect(b2.y).toBeCloseTo(0.2 * 1000 - 180 + 548, 6);
    expect(b3.rgb).toBe('56,216,255');
    expect(b3.x).toBeCloseTo(0.3 * 1600 - 180 + 548, 6);
    // bottom: -20vmax - 180px
    expect(b3.y).toBeCloseTo(1000 - (-0.2 * 1600 - 180) - 548, 6);
  });
});
