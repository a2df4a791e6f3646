// A page of toolbar-sized input scopes for the scope tests: `window.__setScopes(n)` mounts n of
// them (a smaller n unmounts the last ones), `window.__store` is the project store, whose LTC
// input the scopes listen to. The host is whatever the test injected.
import '../../src/styles/main.css';
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { LtcScope } from '../../src/scope';
import { useStore } from '../../src/store/useStore';

declare global {
  interface Window {
    __store: typeof useStore;
    __setScopes: (count: number) => void;
  }
}

window.__store = useStore;

function Scopes() {
  const [count, setCount] = useState(0);
  useEffect(() => {
    window.__setScopes = setCount;
  }, []);
  return (
    <div data-testid="scopes" data-count={count} style={{ display: 'flex', gap: 8, padding: 8 }}>
      {Array.from({ length: count }, (_, i) => (
        <LtcScope key={i} width={96} height={26} />
      ))}
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Scopes />);
