// The inspector's MIDI REC lines for a cue: the key that plays it (with Unlink) and what the
// recording of the selected clip captured and will send.

import { useT } from '../i18n';
import type { Clip, Cue } from '../model/types';
import { useStore } from '../store/useStore';
import { midiKeyLabel } from './labels';
import { clearMidiKey, recOscInfo } from './midiRec';
import { recOscLines } from './recOscView';

export function MidiKeyLine({ cue }: { cue: Cue }) {
  const t = useT();
  if (!cue.midiKey) return null;
  return (
    <div className="insp-row" data-testid="insp-midi-key">
      <span className="insp-hint">{t('midirec.inspMidi', { key: midiKeyLabel(cue.midiKey) })}</span>
      <button type="button" className="btn sm" data-testid="insp-midi-unlink" onClick={() => clearMidiKey(cue.id)}>
        {t('midirec.inspClear')}
      </button>
    </div>
  );
}

/** Shown for a cue with a key or a selected clip with a recording summary. */
export function RecOscRules({ cue, clip }: { cue: Cue; clip: Clip | null }) {
  const t = useT();
  const fps = useStore((s) => s.fps);
  if (!cue.midiKey && !(clip && clip.rec)) return null;
  const span = clip ?? { startFrame: cue.triggerFrame, durationFrames: cue.durationFrames };
  const lines = recOscLines(recOscInfo(cue, clip), cue, span, fps, t);
  return (
    <div className="insp-recosc" data-testid="insp-recosc">
      {lines.map((line, i) => (
        <div key={i} className={line.kind === 'title' ? 'insp-label' : line.kind === 'missing' ? 'insp-warn' : 'insp-hint'}>
          {line.text}
        </div>
      ))}
    </div>
  );
}
