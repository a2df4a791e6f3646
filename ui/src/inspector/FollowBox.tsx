// SMPTE Input for one Trigger cue clip: the switch, the video length (or the clips of a column)
// with the button that asks Resolume for it, and the line telling what a shorter video does.

import { useEffect, useRef, useState } from 'react';
import { HelpTip } from '../dialogs/widgets';
import { RichText, useT } from '../i18n';
import { followApplies } from '../model/helpers';
import type { Clip, Cue } from '../model/types';
import { oscWait } from '../oscnet/oscWait';
import { useStore } from '../store/useStore';
import { fetchFollow, type FollowFetchDeps, type FollowMessage } from './followFetch';
import { clipFollowLine, columnFollowLines, followTarget, videoLengthPlaceholder } from './logic';

/** The live store and OSC queries behind "Get from Resolume". */
export function storeFollowDeps(): FollowFetchDeps {
  return {
    targets: (cue) => useStore.getState()._oscTargets(cue),
    clipInfo: (targets, layer, clip) => oscWait.resolumeClipInfo(targets, layer, clip),
    autoFollowSecs: (ids, force) => oscWait.autoFollowSecs(ids, force),
    setClipFollowSecs: (id, seconds, mode) => useStore.getState().setClipFollowSecs(id, seconds, mode),
    clipNow: (id) => useStore.getState().clips[id],
  };
}

export function FollowBox({ clip, cue }: { clip: Clip; cue: Cue }) {
  const t = useT();
  const fps = useStore((state) => state.fps);
  useStore((state) => state.followModes);
  useStore((state) => state.midiRec.follow);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<FollowMessage>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  // A message belongs to the clip it was fetched for.
  useEffect(() => setMessage(null), [clip.id]);

  const { clip: connect, column } = followTarget(cue.oscAddress);
  const on = clip.follow === true;
  const followable = connect !== null || column !== null;

  const toggle = () => void oscWait.switchClipsFollow([clip.id], !on);

  const fetch = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const result = await fetchFollow(clip, cue, storeFollowDeps());
      if (alive.current) setMessage(result);
    } catch {
      if (alive.current) setMessage({ key: 'follow.noAnswer' });
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const fetchButton = (
    <button type="button" className="btn sm" data-testid="follow-fetch" disabled={busy} onClick={() => void fetch()}>
      {busy ? '…' : t('follow.fetch')}
    </button>
  );
  const messageLine = message && (
    <div className="insp-follow-msg" data-testid="follow-msg">
      {t(message.key, message.params)}
    </div>
  );

  let body = null;
  if (on && column) {
    const lines = columnFollowLines(clip, cue, fps);
    const grouped = column.group !== undefined;
    body = (
      <div className="insp-follow-col">
        <div className="insp-follow-head">
          <span>
            {grouped
              ? t('follow.colClipsGroup', { g: column.group, n: column.column })
              : t('follow.colClips', { n: column.column })}
          </span>
          {fetchButton}
        </div>
        {lines.length > 0 ? (
          lines.map((line) => (
            <div key={line.layer} className="insp-follow-line" data-testid="follow-col-line">
              {`Layer ${line.layer} · ${line.secs} s`}
              {line.key && ` — ${t(line.key)}`}
            </div>
          ))
        ) : (
          messageLine ?? <div className="insp-follow-msg">{t('follow.colNone')}</div>
        )}
        {grouped && lines.some((line) => line.key === null) && (
          <div className="insp-hint">{t('follow.groupNote', { g: column.group })}</div>
        )}
      </div>
    );
  } else if (on && connect) {
    const line = clipFollowLine(clip, cue, fps);
    body = (
      <div className="insp-follow-clip">
        <label className="insp-follow-len">
          <span>{t('follow.videoLen')}</span>
          <input
            key={`${clip.id}:${clip.followSecs ?? ''}`}
            type="number"
            min={0}
            step={0.01}
            data-testid="follow-secs"
            defaultValue={clip.followSecs ?? ''}
            placeholder={videoLengthPlaceholder(clip, fps)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') event.currentTarget.blur();
            }}
            onBlur={(event) => {
              const text = event.currentTarget.value;
              if (text === String(clip.followSecs ?? '')) return;
              useStore.getState().setClipFollowSecs(clip.id, Number(text));
            }}
          />
          <span>s</span>
        </label>
        {fetchButton}
        {messageLine}
        {line && (
          <div className="insp-follow-mode" data-testid="follow-mode-line">
            {t(line)}
          </div>
        )}
      </div>
    );
  }

  return (
    <div className="insp-follow" data-testid="follow-box">
      <div className="insp-row">
        <button
          type="button"
          className={on ? 'btn sm active' : 'btn sm'}
          data-testid="follow-toggle"
          disabled={!followable}
          title={followable ? t('follow.hint') : t('follow.needClip')}
          onClick={toggle}
        >
          {`⏯ ${t('follow.label')}${on ? ' ✓' : ''}`}
        </button>
        <HelpTip text={<RichText text={t('follow.help')} />} />
      </div>
      {!followable && <div className="insp-hint">{t('follow.needClip')}</div>}
      {followApplies(clip, cue) && <div className="insp-hint">{`⇥ ${t('clipx.startOnlySmpte')}`}</div>}
      {body}
    </div>
  );
}
