// The rounded corners of a dialog in a screenshot, for the browser and the window tests: past the
// rounded border the screen is what it is without the corner marks, nothing along the border or
// past it is white, and the corner's mark runs along the border in the accent colour.

/** One corner: which, and the rectangle and radius of the box in the image's pixels. */
function cornerGeometry(which, rect, radius) {
  const right = which.endsWith('right');
  const bottom = which.startsWith('bottom');
  return {
    // The centre of the corner's arc.
    cx: right ? rect.x + rect.width - radius : rect.x + radius,
    cy: bottom ? rect.y + rect.height - radius : rect.y + radius,
    // The pixels of the corner: the quarter beyond the arc's centre, and a few past the box.
    x0: Math.floor(right ? rect.x + rect.width - radius : rect.x - 6),
    x1: Math.ceil(right ? rect.x + rect.width + 6 : rect.x + radius),
    y0: Math.floor(bottom ? rect.y + rect.height - radius : rect.y - 6),
    y1: Math.ceil(bottom ? rect.y + rect.height + 6 : rect.y + radius),
  };
}

const near = (one, two, tolerance) => one.every((value, i) => Math.abs(value - two[i]) <= tolerance);

/**
 * What is wrong at the corner `which` ("top-left", "bottom-right") of the box `rect` with the
 * border radius `radius`, in the image `pixel(x, y)` -> [r, g, b], against `bare(x, y)`, the same
 * screen without the corner marks; an empty list when nothing is. `accent` is the mark's colour
 * as [r, g, b].
 */
export function cornerFaults(pixel, bare, which, rect, radius, accent) {
  const faults = [];
  const g = cornerGeometry(which, rect, radius);
  let ring = 0;
  let accented = 0;
  for (let y = g.y0; y < g.y1; y++) {
    for (let x = g.x0; x < g.x1; x++) {
      const dx = x + 0.5 - g.cx;
      const dy = y + 0.5 - g.cy;
      const beyondCentre = (which.endsWith('right') ? dx > 0 : dx < 0) && (which.startsWith('bottom') ? dy > 0 : dy < 0);
      if (!beyondCentre) continue;
      const distance = Math.hypot(dx, dy);
      const colour = pixel(x, y);
      // Along the border and past it; the box's own content further in may be white.
      if (distance > radius - 4 && colour.every((value) => value >= 200)) faults.push(`white at ${x},${y}: ${colour}`);
      if (distance > radius + 1.5 && !near(colour, bare(x, y), 24)) {
        faults.push(`past the rounded border at ${x},${y}: ${colour} (without the marks ${bare(x, y)})`);
      }
      // The middle of the arc, away from where it meets the straight sides.
      if (distance > radius - 2 && distance < radius - 0.5 && Math.abs(Math.abs(dx) - Math.abs(dy)) < radius / 2) {
        ring += 1;
        if (near(colour, accent, 70)) accented += 1;
      }
    }
  }
  if (ring === 0 || accented < ring / 2) faults.push(`the mark is not in the accent colour: ${accented} of ${ring} pixels`);
  return faults;
}
