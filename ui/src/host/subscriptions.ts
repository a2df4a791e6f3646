// Event subscriptions of a component: the bridge resolves each one later, possibly after the
// component is gone, so each ends exactly once either way.

import type { Unlisten } from './index';

export function subscriptions() {
  let live = true;
  const stops: Unlisten[] = [];
  return {
    get live() {
      return live;
    },
    keep(subscribing: Promise<Unlisten>): void {
      subscribing.then(
        (stop) => {
          if (live) stops.push(stop);
          else stop();
        },
        () => {
          // Without the event the page simply does not hear it.
        },
      );
    },
    end(): void {
      live = false;
      for (const stop of stops.splice(0)) stop();
    },
  };
}

