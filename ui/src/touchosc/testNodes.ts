// A read layout's control for the tests that start from a layout rather than from its XML.

import type { LayoutNode } from './types';

/** A plain interactive button 100 x 100 at the origin, changed by `over`. */
export function layoutNode(over: Partial<LayoutNode>): LayoutNode {
  return {
    id: 'n',
    type: 'BUTTON',
    name: '',
    x: 0,
    y: 0,
    w: 100,
    h: 100,
    depth: 1,
    pg: [],
    color: '',
    alpha: 0,
    textColor: '',
    text: '',
    textSize: 0,
    align: 2,
    bg: false,
    outline: false,
    radius: 0,
    round: false,
    orient: 0,
    x0: NaN,
    interactive: true,
    midi: [],
    osc: [],
    ...over,
  };
}
