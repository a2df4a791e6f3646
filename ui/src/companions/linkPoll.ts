// The status polls of both companion links: one question at a time, asked at once and then on a
// fixed period. A failed question is simply asked again on the next round.

/** Starts polling with `ask` every `everyMs`; the returned function stops it. */
export function startLinkPoll(ask: () => Promise<void>, everyMs: number): () => void {
  let polling = false;
  const poll = async (): Promise<void> => {
    if (polling) return;
    polling = true;
    try {
      await ask();
    } catch {
      // the next round asks again
    } finally {
      polling = false;
    }
  };
  void poll();
  const timer = setInterval(() => void poll(), everyMs);
  return () => clearInterval(timer);
}
