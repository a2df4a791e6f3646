// The show the window starts with is in the store once the boot sequence's session restore is
// over (restored, reopened, or nothing to restore). Settings the show carries, such as its OSC
// In port, are only known from then on: acting on the store's defaults before that opened the
// default port at every start, with an error about it when another program held it.

export interface StartShow {
  /** Resolves once the start-up show is in the store; at once after that. */
  startShowLoaded(): Promise<void>;
  /** Called by the boot sequence when its session restore is over, whatever its outcome. */
  markStartShowLoaded(): void;
}

export function createStartShow(): StartShow {
  let settle: () => void = () => undefined;
  const settled = new Promise<void>((resolve) => {
    settle = resolve;
  });
  return { startShowLoaded: () => settled, markStartShowLoaded: () => settle() };
}

/** The main page's start-up show. */
export const startShow: StartShow = createStartShow();
