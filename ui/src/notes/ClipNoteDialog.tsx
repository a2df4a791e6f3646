// A cue clip's free-text note and, for a start-only clip, that option. Opened from any view
// through the store; music clips have no note.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Modal } from '../dialogs/widgets';
import { useT } from '../i18n';
import { followApplies } from '../model/helpers';
import { entryOf } from '../model/maps';
import { formatTc } from '../model/timecode';
import type { Clip, Cue } from '../model/types';
import { slotLabel } from '../oscnet/slotLabel';
import { useStore } from '../store/useStore';
import { installKeyGuard } from './keyGuard';
import './notes.css';

/** The store keeps at most this many characters of a note. */
const NOTE_MAX = 2000;

export function ClipNoteDialog() {
  const clip = useStore((s) => entryOf(s.clips, s.clipNoteFor));
  const cue = useStore((s) => (clip?.cueId ? entryOf(s.cues, clip.cueId) : undefined));
  if (!clip || clip.isMusic) return null;
  return <ClipNoteWindow key={clip.id} clip={clip} cue={cue} />;
}

/** "00:01:02:03 · Layer 2 · Column 3 · Clip 3 · /composition/…": start, slot, address. */
function infoLine(clip: Clip, cue: Cue | undefined, fps: number): string {
  const address = cue?.oscAddress ?? '';
  const parts = [formatTc(clip.startFrame, fps), slotLabel(address), address];
  return parts.filter((part) => part !== '').join(' · ');
}

function ClipNoteWindow({ clip, cue }: { clip: Clip; cue: Cue | undefined }) {
  const t = useT();
  const fps = useStore((s) => s.fps);
  const [text, setText] = useState(clip.note ?? '');
  const [startOnly, setStartOnly] = useState(clip.startOnly === true);
  const area = useRef<HTMLTextAreaElement>(null);

  const close = useCallback(() => useStore.getState().closeClipNote(), []);
  useEffect(() => installKeyGuard(window, { escapeFromText: true, blockSpaceAndBackspace: false }, close), [close]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);

  const save = (): void => {
    const store = useStore.getState();
    store.setClipNote(clip.id, text);
    if (startOnly !== (clip.startOnly === true)) store.setClipsStartOnly([clip.id], startOnly);
    close();
  };

  const clear = (): void => {
    useStore.getState().setClipNote(clip.id, '');
    close();
  };

  const name = cue?.name || clip.name;
  return (
    <Modal
      title={t('clipx.noteTitle', { name })}
      onClose={close}
      className="clip-note-dialog"
      footer={
        <div className="clip-note-footer">
          <div className="clip-note-buttons">
            {clip.note && (
              <button type="button" className="btn danger" data-testid="clip-note-clear" onClick={clear}>
                {t('clipx.clearNote')}
              </button>
            )}
            <span className="spacer" />
            <button type="button" className="btn" data-testid="clip-note-cancel" onClick={close}>
              {t('clipx.cancel')}
            </button>
            <button type="button" className="btn primary" data-testid="clip-note-save" onClick={save}>
              {t('clipx.save')}
            </button>
          </div>
          <div className="muted clip-note-hint">{t('clipx.saveHint')}</div>
        </div>
      }
    >
      <div
        data-testid="clip-note-dialog"
        onKeyDown={(event) => {
          if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            save();
          }
        }}
      >
        <div className="mono muted clip-note-info" data-testid="clip-note-info">
          {infoLine(clip, cue, fps)}
        </div>
        <textarea
          ref={area}
          className="clip-note-text"
          data-testid="clip-note-text"
          rows={6}
          maxLength={NOTE_MAX}
          value={text}
          placeholder={t('clipx.notePlaceholder')}
          onChange={(event) => setText(event.target.value)}
        />
        {clip.startOnly === true && !followApplies(clip, cue) && (
          <div>
            <label className="clip-note-start-only">
              <input
                type="checkbox"
                data-testid="clip-note-start-only"
                checked={startOnly}
                onChange={(event) => setStartOnly(event.target.checked)}
              />
              <span>{`⇥ ${t('clipx.startOnly')}`}</span>
            </label>
            <div className="muted clip-note-hint-line">{t('clipx.startOnlyHint')}</div>
          </div>
        )}
      </div>
    </Modal>
  );
}
