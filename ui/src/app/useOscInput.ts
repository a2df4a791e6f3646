// The OSC input of the main window for as long as it is mounted: the back end forwards what the
// listener receives only while something in the page wants it, the listener follows the input
// port of the show, and every message feeds learning and the OSC monitor.

import { useEffect } from 'react';
import { bridge, errorText } from '../bridge';
import { showDialog } from '../dialogs/queue';
import { t } from '../i18n';
import { oscNet } from '../oscnet/oscNet';
import { oscWait } from '../oscnet/oscWait';
import { startShow } from '../session/startShow';
import { useStore } from '../store/useStore';
import {
  createMonitorFilter,
  oscErrorText,
  oscForwardWanted,
  oscInMessage,
  OscListenerStarter,
  oscListenerPort,
  routeOscIn,
} from '../oscnet/oscInput';
import { subscriptions } from '../host/subscriptions';

/** Where the OSC input port is set, as the menus show it. */
function ltcSettingsMenuPath(): string {
  return `${t('menu.edit')} ▸ ${t('menu.ltcSettings')}`;
}

export function useOscInput(): void {
  // Forwarding: told on every change of whether it is wanted.
  useEffect(() => {
    let forwarding: boolean | null = null;
    const follow = (): void => {
      const state = useStore.getState();
      const wanted = oscForwardWanted(state, state.oscQuerying);
      if (wanted === forwarding) return;
      forwarding = wanted;
      void bridge.oscSetForward(wanted);
    };
    follow();
    return useStore.subscribe(follow);
  }, []);

  // The listener on the show's input port.
  useEffect(() => {
    let live = true;
    const log = (dir: string, msg: string): void => useStore.getState()._pushOscLog(dir, msg);
    const starter = new OscListenerStarter({
      start: (port) => bridge.oscStartListener(port),
      onStarted: (port) => {
        void oscNet.refreshInBound();
        if (live) log('·', t('app.oscInListening', { port }));
      },
      onFailed: (port, failure) => {
        void oscNet.refreshInBound();
        if (!live) return;
        const error = errorText(failure);
        log('!', t('app.oscInError', { error }));
        void showDialog({
          kind: 'error',
          title: t('app.oscInFailedTitle'),
          message: t('app.oscInFailedMessage', { port, error, menu: ltcSettingsMenuPath() }),
        });
      },
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    });
    // The port is known once the show the window starts with is in the store.
    let unsubscribe = (): void => undefined;
    void startShow.startShowLoaded().then(() => {
      if (!live) return;
      starter.setPort(oscListenerPort(useStore.getState()));
      unsubscribe = useStore.subscribe((state) => starter.setPort(oscListenerPort(state)));
    });
    return () => {
      live = false;
      unsubscribe();
      starter.cancel();
    };
  }, []);

  // What arrives.
  useEffect(() => {
    const monitorLine = createMonitorFilter();
    const events = subscriptions();
    events.keep(
      bridge.onOscIn((payload) => {
        const message = oscInMessage(payload);
        if (message) oscWait.feedOscWaiters(message);
        routeOscIn(payload, useStore.getState(), monitorLine);
      }),
    );
    events.keep(bridge.onOscError((payload) => useStore.getState()._pushOscLog('!', oscErrorText(payload))));
    return () => events.end();
  }, []);
}
