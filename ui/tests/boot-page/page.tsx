// Two panels, each in its own boundary, next to the rest of a window. `window.__fail(name,
// on)` makes a panel throw while it renders (and renders it again); the rest must keep working.
import { useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { PanelBoundary } from '../../src/boot/PanelBoundary';

declare global {
  interface Window {
    __fail(panel: string, on: boolean): void;
  }
}

const failing = new Set<string>();
const listeners = new Set<() => void>();
let version = 0;

window.__fail = (panel, on) => {
  if (on) failing.add(panel);
  else failing.delete(panel);
  version += 1;
  listeners.forEach((listener) => listener());
};

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

function Panel({ name }: { name: string }) {
  const seen = useSyncExternalStore(subscribe, () => version);
  if (failing.has(name)) throw new Error(`${name} cannot draw`);
  return (
    <div data-testid={`panel-${name}`}>
      {name} {seen}
    </div>
  );
}

function Window() {
  const seen = useSyncExternalStore(subscribe, () => version);
  return (
    <div data-testid="window">
      <section data-testid="slot-a">
        <PanelBoundary label="Cue list">
          <Panel name="a" />
        </PanelBoundary>
      </section>
      <section data-testid="slot-b">
        <PanelBoundary>
          <Panel name="b" />
        </PanelBoundary>
      </section>
      <div data-testid="rest">{seen}</div>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Window />);
