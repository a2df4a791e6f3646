// The web remote panel: starts and stops the back end's web server for phones and tablets,
// lists every address of this computer with its QR code and a copy button, shows the devices
// that reached the server and what to try when none has, and the firewall where the system
// reports it.

import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { bridge, errorText } from '../bridge';
import { showAlert } from '../dialogs/queue';
import { copyText, Panel } from '../dialogs/widgets';
import { RichText, t as say, useT } from '../i18n';
import { storedWebPort, storeWebPort } from '../session';
import { useStore } from '../store/useStore';
import {
  ageText,
  deviceKey,
  findAddresses,
  firewallLine,
  kindKey,
  networkPrefix,
  readFirewall,
  serverUrl,
  type NetInterface,
  type Tone,
  type WebDiag,
} from './net';
import { QrCode } from './QrCode';
import './webremote.css';

/** How often the addresses and devices are asked for again while the server runs. */
const REFRESH_MS = 2000;
/** How long a copy button says it copied. */
const COPIED_MS = 1200;
const SHOWN_CLIENTS = 8;

const store = useStore.getState;
const logInfo = (text: string): void => store()._pushOscLog('·', text);
const logError = (text: string): void => store()._pushOscLog('!', text);

const addressSources = {
  diag: () => bridge.webDiag(),
  listIps: () => bridge.webListIps(),
  localIp: () => bridge.webLocalIp(),
};

/**
 * The interface list and the last diagnosis. A refresh that ends after a newer one has started,
 * or after the panel went away, changes nothing.
 */
function useAddresses(running: boolean) {
  const [ifaces, setIfaces] = useState<NetInterface[]>([]);
  const [diag, setDiag] = useState<WebDiag | null>(null);
  const generation = useRef(0);
  const inFlight = useRef(false);

  const refresh = useCallback(async () => {
    const mine = ++generation.current;
    inFlight.current = true;
    try {
      const found = await findAddresses(addressSources);
      if (mine !== generation.current) return;
      if (found.diag) setDiag(found.diag);
      setIfaces(found.ifaces);
    } finally {
      if (mine === generation.current) inFlight.current = false;
    }
  }, []);

  useEffect(() => {
    void refresh();
    return () => {
      generation.current += 1;
    };
  }, [refresh]);

  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => {
      // A slow back end is not asked again before it answered.
      if (!inFlight.current) void refresh();
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [running, refresh]);

  return { ifaces, diag, setDiag, refresh };
}

interface Message {
  tone: Tone | 'info';
  text: string;
}

export function WebRemotePanel() {
  const t = useT();
  const running = useStore((s) => s.webRemoteRunning);
  const serverPort = useStore((s) => s.webRemotePort);
  const [port, setPort] = useState(() => storedWebPort());
  const [portText, setPortText] = useState(() => String(port));
  const [starting, setStarting] = useState(false);
  const [fixing, setFixing] = useState(false);
  const [fwMessage, setFwMessage] = useState<Message | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const [zoomed, setZoomed] = useState<{ url: string; label: string } | null>(null);
  const { ifaces, diag, setDiag, refresh } = useAddresses(running);
  const startingRef = useRef(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const editPort = (value: string) => {
    setPortText(value);
    const typed = /^\s*[+-]?\d+\s*$/.test(value) ? Number.parseInt(value, 10) : NaN;
    if (Number.isNaN(typed)) return;
    setPort(typed);
    storeWebPort(typed);
  };

  const start = async () => {
    if (startingRef.current) return;
    startingRef.current = true;
    setStarting(true);
    try {
      const url = await bridge.webStart(port);
      store().setWebRemoteRunning(true, port);
      void refresh();
      logInfo(say('remote.logStarted', { url: String(url) }));
    } catch (error) {
      const message = errorText(error);
      logError(say('remote.logFailed', { error: message }));
      void showAlert(say('remote.startFailedTitle'), say('remote.startFailedMsg', { error: message, port }), 'error');
    } finally {
      startingRef.current = false;
      setStarting(false);
    }
  };

  const stop = async () => {
    try {
      await bridge.webStop();
      store().setWebRemoteRunning(false);
      logInfo(say('remote.logStopped'));
    } catch (error) {
      logError(say('remote.logStopFailed', { error: errorText(error) }));
    }
  };

  const copy = async (text: string) => {
    if (!(await copyText(text))) return;
    setCopied(text);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(null), COPIED_MS);
  };

  const fixFirewall = async () => {
    if (fixing) return;
    setFixing(true);
    setFwMessage({ tone: 'info', text: say('remote.fwAllowing') });
    try {
      const reply = await bridge.webFixFirewall();
      setDiag((last) => (last ? { ...last, firewall: readFirewall(reply) } : last));
      setFwMessage({ tone: 'ok', text: say('remote.fwDone') });
    } catch (error) {
      const message = errorText(error);
      setFwMessage(
        message === 'canceled'
          ? { tone: 'warn', text: say('remote.fwCanceled') }
          : { tone: 'error', text: say('remote.fwFailed', { error: message }) },
      );
    } finally {
      setFixing(false);
    }
  };

  // The port the server was started on (here or when the interface state was restored), else
  // the one it reports, else the field's.
  const urlPort = serverPort ?? (diag && diag.port > 0 ? diag.port : port);
  const firewall = firewallLine(diag?.firewall);
  const clients = (diag?.clients ?? []).filter((c) => !c.local).slice(0, SHOWN_CLIENTS);
  const first = ifaces[0];
  const firstPrefix = first ? networkPrefix(first.ip, first.netmask) : '';

  return (
    <Panel title={t('remote.title')} icon="phone" onHide={() => store().togglePanel('webremote')}>
      <div className="webremote" data-testid="web-remote">
        <div className="wr-card wr-head">
          <span className={running ? 'dot on' : 'dot off'} />
          <span data-testid="web-state">{t(running ? 'remote.serverRunning' : 'remote.serverStopped')}</span>
          <span className="spacer" />
          {running ? (
            <button type="button" className="btn sm" data-testid="web-stop" onClick={() => void stop()}>
              {t('remote.stop')}
            </button>
          ) : (
            <button
              type="button"
              className="btn sm primary"
              data-testid="web-start"
              disabled={starting}
              onClick={() => void start()}
            >
              {t(starting ? 'remote.starting' : 'remote.startServer')}
            </button>
          )}
          <button
            type="button"
            className="iconbtn"
            title={t('remote.rescanTitle')}
            data-testid="web-rescan"
            onClick={() => void refresh()}
          >
            ↻
          </button>
          {!running && (
            <label className="wr-port" title={t('remote.portTitle')}>
              <span className="hud-label">{t('remote.portLabel')}</span>
              <input
                type="number"
                min={1}
                max={65535}
                className="mono"
                data-testid="web-port"
                value={portText}
                onChange={(event) => editPort(event.target.value)}
              />
            </label>
          )}
        </div>

        {running && (
          <div className="wr-status">
            {firewall && (
              <div className={`wr-msg ${firewall.tone}`} data-testid="web-firewall">
                <span>{t(firewall.key)}</span>
                {firewall.problem && (
                  <button type="button" className="btn sm" disabled={fixing} onClick={() => void fixFirewall()}>
                    {t('remote.fwAllow')}
                  </button>
                )}
              </div>
            )}
            {fwMessage && <div className={`wr-msg ${fwMessage.tone}`}>{fwMessage.text}</div>}
            <div className={clients.length === 0 ? 'wr-devices warn' : 'wr-devices'} data-testid="web-devices">
              <div className="hud-label">{t('remote.devicesTitle')}</div>
              {clients.length > 0 ? (
                clients.map((client, index) => (
                  <div key={`${client.ip}|${index}`} className="wr-device mono">
                    {`${t(deviceKey(client.device))} · ${client.ip} · ${ageText(client.agoMs, t)}`}
                  </div>
                ))
              ) : (
                <>
                  <div>{t('remote.devicesNone')}</div>
                  <ul className="wr-hints">
                    <li>{t('remote.hintSameNetwork', { subnet: firstPrefix || '—' })}</li>
                    <li>{t('remote.hintIsolation')}</li>
                    {diag?.firewall.supported && <li>{t('remote.hintFirewall')}</li>}
                  </ul>
                </>
              )}
            </div>
          </div>
        )}

        {running &&
          ifaces.map((iface, index) => {
            const url = serverUrl(iface.ip, urlPort);
            const review = serverUrl(iface.ip, urlPort, '/review');
            const kind = t(kindKey(iface.kind));
            const prefix = networkPrefix(iface.ip, iface.netmask);
            return (
              <div key={`${iface.name}|${iface.ip}`} className="wr-card wr-iface" data-testid={`web-iface-${index}`}>
                <div className="wr-qr">
                  <QrCode
                    text={url}
                    size={index === 0 ? 140 : 110}
                    title={t('remote.qrEnlarge')}
                    testid={`web-qr-${index}`}
                    onClick={() => setZoomed({ url, label: kind })}
                  />
                  <div className="tiny muted">{t('remote.scanToOpen')}</div>
                </div>
                <div className="wr-iface-text">
                  <div className="wr-kind">
                    {kind}
                    {index === 0 && ifaces.length > 1 && (
                      <span className="wr-recommended">{` — ${t('remote.recommended')}`}</span>
                    )}
                  </div>
                  <div className="tiny muted">{iface.port ? `${iface.port} · ${iface.name}` : iface.name}</div>
                  {prefix && <RichText as="div" className="tiny" text={t('remote.sameNetwork', { subnet: prefix })} />}
                  <CopyLine text={url} copied={copied === url} onCopy={copy} testid={`web-url-${index}`} />
                  <CopyLine text={review} label={t('remote.review')} copied={copied === review} onCopy={copy} />
                </div>
              </div>
            );
          })}

        <div className="wr-help tiny muted">
          <RichText as="p" text={t('remote.helpEasiest')} />
          {running && first && (
            <RichText as="p" text={t('remote.helpWindows', { url: serverUrl(first.ip, urlPort, '/win') })} />
          )}
          {running && <RichText as="p" text={t('remote.helpOtherDevices', { port: urlPort })} />}
          <RichText as="p" text={t('remote.helpUsb')} />
        </div>
      </div>
      {zoomed && <ZoomedQr url={zoomed.url} label={zoomed.label} onClose={() => setZoomed(null)} />}
    </Panel>
  );
}

interface CopyLineProps {
  text: string;
  label?: string;
  copied: boolean;
  onCopy: (text: string) => void;
  testid?: string;
}

function CopyLine({ text, label, copied, onCopy, testid }: CopyLineProps) {
  const t = useT();
  return (
    <div className="wr-copy">
      {label && <span className="hud-label">{label}</span>}
      <span className="mono wr-url" data-testid={testid}>
        {text}
      </span>
      <button type="button" className="btn sm ghost" onClick={() => onCopy(text)}>
        {t(copied ? 'remote.copied' : 'remote.copy')}
      </button>
    </div>
  );
}

function ZoomedQr({ url, label, onClose }: { url: string; label: string; onClose: () => void }) {
  const t = useT();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return createPortal(
    <div className="wr-zoom" data-testid="web-qr-zoom" onClick={onClose}>
      <div className="wr-zoom-card" onClick={(event) => event.stopPropagation()}>
        <div className="wr-kind">{label}</div>
        <QrCode text={url} size={360} testid="web-qr-zoomed" />
        <div className="mono">{url}</div>
        <button type="button" className="btn sm" onClick={onClose}>
          {t('remote.close')}
        </button>
      </div>
    </div>,
    document.body,
  );
}
