// The web remote page and the main window: its actions arrive as "web-remote-cmd" events (and,
// when an event could not be delivered, from the back end's queue), and the show's state goes
// back to it with web_set_state. Both run only while the remote server runs (actions also while
// the mini window, which sends the same actions, is open).

import { useEffect, useMemo, useRef } from 'react';
import { bridge } from '../bridge';
import { getLang, keysOf, t } from '../i18n';
import { useStore } from '../store/useStore';
import { handleRemoteCommand, type RemoteCommandDeps } from './remoteCommands';
import { RemotePublisher, type RemoteEnv } from './remoteState';
import { subscriptions } from '../host/subscriptions';

export const REMOTE_POLL_MS = 1500;
export const REMOTE_PUBLISH_MS = 400;
/** While the mini window, which shows a moving playhead, is open. */
export const REMOTE_PUBLISH_FAST_MS = 100;

const REMOTE_TEXT_PREFIX = 'webRemote.';

/** The remote page's texts in the current language, named without their prefix. */
export function remoteTexts(): Record<string, string> {
  const texts: Record<string, string> = {};
  for (const key of keysOf('en')) {
    if (key.startsWith(REMOTE_TEXT_PREFIX)) texts[key.slice(REMOTE_TEXT_PREFIX.length)] = t(key);
  }
  return texts;
}

/** The page's side of the remote state: computed theme colours, skin, language and texts. */
export function pageRemoteEnv(): RemoteEnv {
  const root = document.documentElement;
  const style = getComputedStyle(root);
  return {
    accent: style.getPropertyValue('--orange'),
    accentRgb: style.getPropertyValue('--accent-rgb'),
    skin: root.getAttribute('data-mode') ?? '',
    lang: getLang(),
    texts: remoteTexts(),
    cssVar: (name) => style.getPropertyValue(name),
    cueFallback: t('app.remoteCueFallback'),
    clipFallback: t('app.remoteClipFallback'),
  };
}

/** The remote actions run on the store and its registered transport. */
export const storeRemoteDeps: RemoteCommandDeps = {
  getState: () => useStore.getState(),
  setState: (patch) => useStore.setState(patch),
  setActiveFolder: (folderId) => useStore.getState().setActiveFolder(folderId),
  setLtcActive: (on) => useStore.getState().setLtcActive(on),
};

// Actions change the transport step by step across awaits; one runs after the other, in the
// order they arrived, for the page's whole life.
function createRemoteQueue(): (action: unknown) => Promise<void> {
  let tail: Promise<void> = Promise.resolve();
  return (action) => {
    tail = tail.then(() =>
      handleRemoteCommand(action, storeRemoteDeps).catch((error: unknown) => console.error('remote action failed:', error)),
    );
    return tail;
  };
}

/**
 * Remote actions and remote-state publishing. `theme` is the accent setting: a new value makes
 * the next round publish again (the colours are read from the page).
 */
export function useRemote(theme: unknown): void {
  const remoteRunning = useStore((state) => state.webRemoteRunning);
  const miniOpen = useStore((state) => state.miniOpen);
  const themeRef = useRef(theme);
  themeRef.current = theme;
  const runRemoteCommand = useMemo(() => createRemoteQueue(), []);

  useEffect(() => {
    if (!remoteRunning && !miniOpen) return;
    const events = subscriptions();
    events.keep(
      bridge.onWebRemoteCmd((action) => {
        if (events.live) void runRemoteCommand(action);
      }),
    );
    let polling = false;
    const poll = setInterval(() => {
      if (polling) return;
      polling = true;
      bridge.webPollCommands().then(
        (actions) => {
          polling = false;
          if (!events.live || !Array.isArray(actions)) return;
          for (const action of actions) void runRemoteCommand(action);
        },
        () => {
          polling = false;
        },
      );
    }, REMOTE_POLL_MS);
    return () => {
      clearInterval(poll);
      events.end();
    };
  }, [remoteRunning, miniOpen, runRemoteCommand]);

  useEffect(() => {
    if (!remoteRunning) return;
    const publisher = new RemotePublisher();
    const timer = setInterval(() => {
      const text = publisher.publish(useStore.getState(), themeRef.current, pageRemoteEnv, getLang());
      if (text !== null) bridge.webSetState(text).catch(() => undefined);
    }, miniOpen ? REMOTE_PUBLISH_FAST_MS : REMOTE_PUBLISH_MS);
    return () => clearInterval(timer);
  }, [remoteRunning, miniOpen]);
}
