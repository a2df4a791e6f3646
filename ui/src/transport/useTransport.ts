// The main window's transport: one object for the window's life, registered in the store so
// that the web remote, the mini window and song seeking reach it, and fed by the back end's
// "timecode-tick" while the window is up.

import { useEffect, useState } from 'react';
import { subscriptions } from '../host/subscriptions';
import { bridge } from '../bridge';
import { useStore } from '../store/useStore';
import { createTransport, type Transport } from './transport';

export function useTransport(): Transport {
  const [transport] = useState(() => createTransport());

  useEffect(() => {
    useStore.getState().registerTransport(transport);
    const events = subscriptions();
    events.keep(
      bridge.onTick((payload) => {
        if (events.live) transport.tick(payload);
      }),
    );
    return () => {
      events.end();
      if (useStore.getState()._transport === transport) useStore.getState().registerTransport(null);
    };
  }, [transport]);

  return transport;
}
