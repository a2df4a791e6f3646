// The OSC inputs and outputs of the LTC settings. They are the store's own lists (the OSC panel
// edits the same outputs), so every field writes through at once, draft or not.

import { useEffect, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { bridge } from '../bridge';
import { useT } from '../i18n';
import { InputPortChecks } from '../osc/PortChecks';
import { outputDot } from '../model/outputLink';
import { outputLinks, programInPort, useOscNet, validPort } from '../oscnet';
import { useStore } from '../store/useStore';

/** A port field that stores only whole ports 1..65535 and keeps what is being typed meanwhile. */
function PortField({ value, onPort, testid }: { value: number; onPort: (port: number) => void; testid: string }) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  return (
    <input
      type="number"
      min={1}
      max={65535}
      className="ltc-osc-port"
      value={text}
      data-testid={testid}
      onChange={(event) => {
        setText(event.target.value);
        const port = Number(event.target.value);
        if (event.target.value.trim() !== '' && Number.isInteger(port) && validPort(port)) onPort(port);
      }}
      onBlur={() => setText(String(value))}
    />
  );
}

export function OscInputList() {
  const t = useT();
  const inputs = useStore((s) => s.oscInputs);
  const listening = useStore((s) => programInPort(s));
  // The lamp of an input is lit by the port the listener really holds, not the one asked for.
  const bound = useOscNet((s) => s.inBound);
  const [ip, setIp] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    bridge
      .webLocalIp()
      .then((reply) => live && setIp(typeof reply === 'string' && reply ? reply : '127.0.0.1'))
      .catch(() => live && setIp('127.0.0.1'));
    return () => {
      live = false;
    };
  }, []);
  const { addOscInput, updateOscInput, removeOscInput } = useStore.getState();
  const shownIp = ip ?? '…';
  return (
    <div className="ltc-osc" data-testid="ltc-osc-inputs">
      <div className="inline">
        <span className="hud-label">{t('ltc.oscInputs')}</span>
        <span className="spacer" />
        <button type="button" className="btn sm" data-testid="ltc-osc-add-input" onClick={() => addOscInput()}>
          {t('ltc.addInput')}
        </button>
      </div>
      <div className="muted tiny">
        {t('ltc.thisIp')} <span className="mono" data-testid="ltc-this-ip">{shownIp}</span>
      </div>
      <div className="muted tiny">{t('ltc.oscInputsHint', { ip: shownIp })}</div>
      {inputs.map((input) => (
        <div className="ltc-osc-row" key={input.id} data-testid="ltc-osc-input-row">
          <span className={`dot ${input.port === bound ? 'on' : 'off'}`} />
          <input
            type="text"
            value={input.name}
            onChange={(event) => updateOscInput(input.id, { name: event.target.value })}
          />
          <input
            type="text"
            className="mono"
            value={input.host ?? '0.0.0.0'}
            placeholder="0.0.0.0"
            title={t('ltc.listenAddressTitle')}
            onChange={(event) => updateOscInput(input.id, { host: event.target.value.trim() })}
          />
          <PortField
            value={input.port}
            testid="ltc-osc-input-port"
            onPort={(port) => updateOscInput(input.id, { port })}
          />
          {inputs.length > 1 && (
            <button type="button" className="iconbtn" onClick={() => removeOscInput(input.id)}>
              ✕
            </button>
          )}
        </div>
      ))}
      <InputPortChecks inPort={listening} />
    </div>
  );
}

export function OscOutputList() {
  const t = useT();
  const outputs = useStore((s) => s.resolumeInstances);
  const { addResolume, updateResolume, removeResolume } = useStore.getState();
  const dots = useOscNet(useShallow((s) => outputLinks(outputs, s).map(outputDot)));
  return (
    <div className="ltc-osc" data-testid="ltc-osc-outputs">
      <div className="inline">
        <span className="hud-label" title={t('ltc.oscOutputsHint')}>
          {t('ltc.oscOutputs')}
        </span>
        <span className="spacer" />
        <button type="button" className="btn sm" data-testid="ltc-osc-add-output" onClick={() => addResolume()}>
          {t('ltc.addOutput')}
        </button>
      </div>
      <div className="muted tiny">{t('ltc.oscOutputsHint')}</div>
      {outputs.map((out, index) => (
        <div className="ltc-osc-row" key={out.id} data-testid="ltc-osc-output-row">
          <span className={`dot ${dots[index] ?? 'off'}`} />
          <input type="text" value={out.name} onChange={(event) => updateResolume(out.id, { name: event.target.value })} />
          <input
            type="text"
            className="mono"
            value={out.host}
            onChange={(event) => updateResolume(out.id, { host: event.target.value.trim() })}
          />
          <PortField value={out.port} testid="ltc-osc-output-port" onPort={(port) => updateResolume(out.id, { port })} />
          {outputs.length > 1 && (
            <button type="button" className="iconbtn" title={t('osc.remove')} onClick={() => removeResolume(out.id)}>
              ✕
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
