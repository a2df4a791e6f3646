import { useEffect, useRef } from 'react';
import { audioRefId } from '../audio/audioStore';
import { startBackup } from '../backup';
import { bridge } from '../bridge';
import { showAlert } from '../dialogs/queue';
import { t } from '../i18n';
import { bpmLink, padLink } from '../companions';
import { midiRec } from '../midirec/midiRec';
import { sessionMirror } from '../session/sessionMirror';
import { startShow } from '../session/startShow';
import { useStore } from '../store';
import { toscFeedback } from '../touchosc/feedback';
import { touchOsc } from '../touchosc/touchOsc';
import { runBootSequence, type BootDeps, type BootFileOps } from './bootSequence';

// Started in this order once the session is back. The backup module among them: started
// earlier, it could apply a leader's show and acknowledge it, only for the restore to replace
// that show while the back end believed this machine held the leader's.
const SERVICES: BootDeps['services'] = [
  () => sessionMirror.startSessionMirror(),
  () => startBackup(),
  () => midiRec.startMidiRec(),
  () => bpmLink.startBpmLink(),
  () => padLink.startPadLink(),
  () => touchOsc.startTouchOsc(),
  () => toscFeedback.startToscFeedback(),
];

function songsMissingAudio(missing: string[]): number {
  if (missing.length === 0) return 0;
  const ids = new Set(missing);
  return useStore.getState().musicLibrary.filter((song) => {
    const id = audioRefId(song.dataUrl);
    return id !== null && ids.has(id);
  }).length;
}

/**
 * `App`'s boot sequence: runs once after each mount's first render. When the `App` that runs it
 * goes away, its dialogs, opens and service starts are left out; the back-end calls still run.
 */
export function useBootSequence(fileOps: BootFileOps): void {
  const latest = useRef(fileOps);
  latest.current = fileOps;

  useEffect(() => {
    let alive = true;
    let unlisten: Promise<unknown> | null = null;
    void runBootSequence({
      restoreSessionFromMirror: sessionMirror.restoreSessionFromMirror,
      restoreFallback: sessionMirror.restoreFallback,
      loadSavedState: sessionMirror.loadSavedState,
      applySavedState: sessionMirror.applySavedState,
      autosaveStatus: () => bridge.autosaveStatus(),
      pendingOpenPath: () => bridge.pendingOpenPath(),
      onOpenProjectFile: (handler) => (unlisten = bridge.listen('open-project-file', handler)),
      autosaveBootOk: () => bridge.autosaveBootOk(),
      fileOps: () => latest.current,
      startShowLoaded: startShow.markStartShowLoaded,
      services: SERVICES,
      warn: (title, message) => void showAlert(title, message, 'warn'),
      log: (mark, text) => useStore.getState()._pushOscLog(mark, text),
      songsMissingAudio,
      t,
      setTimer: (callback, ms) => void setTimeout(callback, ms),
      alive: () => alive,
      logError: (...parts) => console.error(...parts),
    });
    return () => {
      alive = false;
      void unlisten?.then((stop) => typeof stop === 'function' && stop(), () => undefined);
    };
  }, []);
}
