// The backup panel: the configuration of this machine (on/off, role, name, group, other
// addresses, follow), whether it sends the cues or stands by, the show sync with the leader,
// the other machines with their state, and what every machine needs.

import { useEffect, useState, type KeyboardEvent } from 'react';
import { Panel } from '../dialogs/widgets';
import { RichText, useT } from '../i18n';
import { useStore } from '../store/useStore';
import { configOf, saveBackupConfig, splitPeers } from './backup';
import { modeText, positionText, roleName, stateLine, statusView, syncLine } from './view';
import './backup.css';

const ROLES = [1, 2, 3] as const;

const save = (patch: Parameters<typeof saveBackupConfig>[0]): void => void saveBackupConfig(patch);

/** A text field saved when left with a changed text; it takes the stored value again when that changes. */
interface SavedTextProps {
  stored: string;
  onSave: (value: string) => void;
  title?: string;
  placeholder?: string;
}

function SavedText({ stored, onSave, title, placeholder }: SavedTextProps) {
  const [value, setValue] = useState(stored);
  useEffect(() => setValue(stored), [stored]);
  return (
    <input
      type="text"
      value={value}
      title={title}
      placeholder={placeholder}
      onChange={(event) => setValue(event.target.value)}
      onBlur={() => {
        if (value !== stored) onSave(value);
      }}
      onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
        if (event.key === 'Enter') event.currentTarget.blur();
      }}
    />
  );
}

export function BackupPanel() {
  const t = useT();
  const rawConfig = useStore((s) => s.backupConfig);
  const rawStatus = useStore((s) => s.backupStatus);
  const config = configOf(rawConfig);
  const status = statusView(rawStatus);
  const peersText = config ? config.peers.join(', ') : '';

  const body = () => {
    if (!config) return <div className="bk-note">{t('backup.unavailable')}</div>;
    const on = config.enabled;
    const anyAlive = !!status?.peers.some((peer) => peer.alive);
    const state = stateLine(config, status, t);
    const sync = syncLine(config, status, t);
    return (
      <div className="flexcol bk">
        <div className="bk-head">
          <span className={on && anyAlive ? 'dot on' : 'dot off'} />
          <b>{t(on ? 'backup.on' : 'backup.off')}</b>
          <span className="spacer" />
          <button
            type="button"
            className={on ? 'btn sm' : 'btn sm primary'}
            data-testid="backup-toggle"
            onClick={() => save({ enabled: !on })}
          >
            {t(on ? 'backup.turnOff' : 'backup.turnOn')}
          </button>
        </div>
        <div data-testid="backup-state">
          <div className={`osc-st ${state.tone}`}>{state.text}</div>
          {on && status?.me && (
            <div className="bk-me">
              {t('backup.thisMachine')}
              {': '}
              <b>{config.name}</b>
              {` · ${roleName(config.role, t)} · ${modeText(status.me, t)} ${positionText(status.me)}`}
            </div>
          )}
        </div>
        {sync !== null && (
          <div className="bk-sync" data-testid="backup-sync">
            {sync}
          </div>
        )}
        <div className="row2">
          <label className="field">
            <span className="bk-label">{t('backup.role')}</span>
            <select
              data-testid="backup-role"
              value={config.role}
              onChange={(event) => save({ role: Number(event.target.value) })}
            >
              {ROLES.map((role) => (
                <option key={role} value={role}>
                  {roleName(role, t)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="bk-label">{t('backup.name')}</span>
            <SavedText stored={config.name} onSave={(name) => save({ name })} />
          </label>
        </div>
        <div className="row2">
          <label className="field" title={t('backup.groupTitle')}>
            <span className="bk-label">{t('backup.group')}</span>
            <SavedText stored={config.group} title={t('backup.groupTitle')} onSave={(group) => save({ group })} />
          </label>
          <label className="field" title={t('backup.peersTitle')}>
            <span className="bk-label">{t('backup.peers')}</span>
            <SavedText
              stored={peersText}
              title={t('backup.peersTitle')}
              placeholder="192.168.1.21, 192.168.1.22"
              onSave={(typed) => save({ peers: splitPeers(typed) })}
            />
          </label>
        </div>
        <label className="bk-check">
          <input
            type="checkbox"
            data-testid="backup-follow"
            checked={config.follow}
            onChange={(event) => save({ follow: event.target.checked })}
          />
          <span>{t('backup.follow')}</span>
        </label>
        {on && (
          <div className="bk-peers" data-testid="backup-peers">
            <div className="bk-label">{t('backup.machines')}</div>
            {status && status.peers.length > 0 ? (
              status.peers.map((peer) => (
                <div key={peer.id || peer.ip} className={peer.alive ? 'bk-peer' : 'bk-peer gone'} data-testid="backup-peer">
                  <span className={!peer.alive ? 'dot err' : peer.chasing ? 'dot on' : 'dot off'} />
                  <b>{peer.name}</b>
                  {` · ${peer.ip} · ${roleName(peer.role, t)} · `}
                  {peer.alive ? `${modeText(peer, t)} ${positionText(peer)}` : t('backup.gone')}
                  {peer.alive && !peer.sameShow && (
                    <>
                      {' · '}
                      <span className="bk-other">{t('backup.otherShow')}</span>
                    </>
                  )}
                </div>
              ))
            ) : (
              <div className="bk-note">{t('backup.noneYet')}</div>
            )}
            {status && (status.held > 0 || status.replayed > 0) && (
              <div className="bk-note">{t('backup.counters', { held: status.held, replayed: status.replayed })}</div>
            )}
          </div>
        )}
        <RichText
          as="div"
          className="bk-help"
          text={t('backup.help', { udp: status?.udpPort ?? 40404, tcp: status?.httpPort ?? 40405 })}
        />
      </div>
    );
  };

  return (
    <div data-testid="backup-panel" className="bk-frame">
      <Panel title={t('backup.title')} icon="hierarchy" onHide={() => useStore.getState().togglePanel('backup')}>
        {body()}
      </Panel>
    </div>
  );
}
