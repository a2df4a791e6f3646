// The Address OSC panel: one card per OSC Out (name, connect switch, host and port, the port
// checks and the link status), the Resolume sources no output reaches, and the help on how to
// point an output at Resolume.

import { useEffect, useState } from 'react';
import { Icon } from '../dialogs/Icon';
import { HelpTip, Panel } from '../dialogs/widgets';
import { RichText, useT } from '../i18n';
import type { OscOut } from '../model/types';
import { outputDot } from '../model/outputLink';
import { failing, normalizeHost, oscNet, outAnswered, useOscNet, validPort } from '../oscnet/oscNet';
import { useStore } from '../store/useStore';
import { OscOutStatus } from './OscOutStatus';
import { OutputPortChecks } from './PortChecks';
import { UnmatchedResolume } from './UnmatchedResolume';
import './osc.css';

/** The typed host without blanks, normalised; the patch that stores it (empty when nothing changes). */
export function hostPatch(out: Pick<OscOut, 'host' | 'port'>): Partial<OscOut> {
  const { host, port } = normalizeHost(out.host);
  const patch: Partial<OscOut> = {};
  if (host !== out.host) patch.host = host;
  if (port !== null && port !== out.port) patch.port = port;
  return patch;
}

/** Switches an output on or off; one switched on is tested at once, one switched off forgets its Test. */
export function toggleConnect(outId: string): void {
  const store = useStore.getState;
  const before = store().resolumeInstances.find((out) => out.id === outId);
  if (!before) return;
  if (!before.connected) {
    const patch = hostPatch(before);
    if (Object.keys(patch).length > 0) store().updateResolume(outId, patch);
  }
  store().connectResolume(outId);
  const after = store().resolumeInstances.find((out) => out.id === outId);
  if (!before.connected && after?.connected) void oscNet.testOscOut(outId);
  else if (before.connected && !after?.connected) oscNet.clearOscTest(outId);
}

function PortField({ out }: { out: OscOut }) {
  const t = useT();
  const [text, setText] = useState(String(out.port));
  useEffect(() => setText(String(out.port)), [out.port]);
  return (
    <input
      type="number"
      min={1}
      max={65535}
      className="osc-port"
      data-testid="osc-port"
      title={t('osc.port')}
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        const port = Number(event.target.value);
        if (event.target.value.trim() !== '' && validPort(port)) useStore.getState().updateResolume(out.id, { port });
      }}
      onBlur={() => setText(String(out.port))}
    />
  );
}

function OscOutCard({ out, removable }: { out: OscOut; removable: boolean }) {
  const t = useT();
  const normal = normalizeHost(out.host);
  const target = `${normal.host}:${Number(out.port)}`;
  const isFailing = useOscNet((s) => failing(s.stats[target]));
  const answered = useOscNet((s) => outAnswered(out, s));
  const update = (patch: Partial<OscOut>) => useStore.getState().updateResolume(out.id, patch);
  const dot = outputDot({ connected: out.connected, failing: isFailing, answered });
  const invalid = out.host !== '' && !normal.valid;

  return (
    <div className="osc-card" data-testid="osc-card" data-out-id={out.id}>
      <div className="osc-card-head">
        <span className={`dot ${dot}`} data-testid="osc-dot" />
        <input
          type="text"
          className="osc-name"
          data-testid="osc-name"
          placeholder={t('osc.instanceName')}
          value={out.name}
          onChange={(event) => update({ name: event.target.value })}
        />
        <button
          type="button"
          className={out.connected ? 'btn sm active' : 'btn sm'}
          data-testid="osc-connect"
          onClick={() => toggleConnect(out.id)}
        >
          {out.connecting ? '…' : out.connected ? t('osc.on') : t('osc.connect')}
        </button>
        {removable && (
          <button
            type="button"
            className="iconbtn"
            data-testid="osc-remove"
            title={t('osc.remove')}
            onClick={() => useStore.getState().removeResolume(out.id)}
          >
            <Icon name="trash" size={13} />
          </button>
        )}
      </div>
      <div className="osc-card-fields">
        <label className="field osc-host-field">
          <span className="hud-label">{t('osc.host')}</span>
          <input
            type="text"
            className={invalid ? 'invalid' : undefined}
            aria-invalid={invalid}
            data-testid="osc-host"
            placeholder={t('osc.hostPlaceholder')}
            value={out.host}
            onChange={(event) => update({ host: event.target.value.replace(/\s+/g, '') })}
            onBlur={() => {
              const patch = hostPatch(out);
              if (Object.keys(patch).length > 0) update(patch);
            }}
          />
        </label>
        <label className="field osc-port-field">
          <span className="hud-label">{t('osc.port')}</span>
          <PortField out={out} />
        </label>
      </div>
      <OutputPortChecks out={out} />
      <OscOutStatus out={out} />
    </div>
  );
}

export function OscPanel() {
  const t = useT();
  const outputs = useStore((s) => s.resolumeInstances);
  const help = [
    t('osc.helpSameMachine', { ip: '127.0.0.1' }),
    t('osc.helpTwoMachines'),
    t('osc.helpStep1'),
    t('osc.helpStep2'),
    t('osc.helpStep3'),
    t('osc.helpNote'),
  ].join('\n');

  return (
    <Panel
      title={t('osc.title')}
      icon="flow"
      onHide={() => useStore.getState().togglePanel('resolume')}
      tools={
        <button type="button" className="btn sm" data-testid="osc-add" onClick={() => useStore.getState().addResolume()}>
          {t('osc.add')}
        </button>
      }
    >
      <div className="osc-panel" data-testid="osc-panel">
        <UnmatchedResolume outputs={outputs} />
        {outputs.map((out) => (
          <OscOutCard key={out.id} out={out} removable={outputs.length > 1} />
        ))}
        <div className="osc-help-line tiny muted">
          <span>{t('osc.helpShort')}</span>
          <HelpTip testid="osc-help" text={help}>
            <RichText text={help} />
          </HelpTip>
        </div>
      </div>
    </Panel>
  );
}
