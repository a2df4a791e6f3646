import { describe, expect, it } from 'vitest';
import { slotLabel } from './slotLabel';

describe('slotLabel', () => {
  it.each([
    ['/composition/layers/2/clips/3/connect', 'Layer 2 · Column 3 · Clip 3', 'L2 Col3 C3'],
    ['/composition/columns/4/connect', 'Column 4', 'Col4'],
    ['/composition/groups/1/columns/5/connect', 'Group 1 · Column 5', 'G1 Col5'],
    ['/composition/layergroups/2/layers/1/video/opacity', 'Group 2 · Layer 1', 'G2 L1'],
    ['/composition/groups/3/layergroups/2/master', 'Group 3', 'G3'],
    ['/composition/groups/2/layers/1/clips/6/connect', 'Group 2 · Layer 1 · Column 6 · Clip 6', 'G2 L1 Col6 C6'],
    ['/composition/decks/2/select', 'Deck 2', 'D2'],
    // A later number of the same kind replaces an earlier one.
    ['/composition/layers/1/layers/4/video/opacity', 'Layer 4', 'L4'],
    // A clip without a numbered layer names no column.
    ['/composition/layers/x/clips/2/connect', 'Clip 2', 'C2'],
    ['/composition/master', '', ''],
    ['', '', ''],
  ])('%s', (address, long, short) => {
    expect(slotLabel(address)).toBe(long);
    expect(slotLabel(address, true)).toBe(short);
  });

  it('an address that is not text gives an empty label', () => {
    expect(slotLabel(undefined)).toBe('');
    expect(slotLabel(42, true)).toBe('');
  });

  it('the short form asked first does not leak into the long form of the same address', () => {
    const address = '/composition/layers/9/clips/1/connect';
    expect(slotLabel(address, true)).toBe('L9 Col1 C1');
    expect(slotLabel(address)).toBe('Layer 9 · Column 1 · Clip 1');
  });
});
