// The colour of an OSC Out's link, one rule for every place that shows it: the dot of its card
// in the OSC panel, its row in the LTC settings, the panel's toolbar tab and the title bar's RES
// chip. Green means the receiver has answered; an output switched on that has not been heard
// from is amber, one whose sends fail is red, one switched off is dim.

export type LinkDot = 'on' | 'warn' | 'err' | 'off';

/** What is known of one output's link (the OSC network status works out the two answers). */
export interface OutputLink {
  connected: boolean;
  /** The last send to its host and port failed. */
  failing: boolean;
  /** Its receiver has answered (an echo of its Test, or the video server heard from its host). */
  answered: boolean;
}

export function outputDot(link: OutputLink): LinkDot {
  if (!link.connected) return 'off';
  if (link.failing) return 'err';
  return link.answered ? 'on' : 'warn';
}

/**
 * All outputs in one dot: red when a connected one fails, else green when every connected one
 * answered, amber when one of them is silent, dim when none is connected.
 */
export function outputsDot(links: readonly OutputLink[]): LinkDot {
  const dots = links.map(outputDot).filter((dot) => dot !== 'off');
  if (dots.length === 0) return 'off';
  if (dots.includes('err')) return 'err';
  return dots.every((dot) => dot === 'on') ? 'on' : 'warn';
}
