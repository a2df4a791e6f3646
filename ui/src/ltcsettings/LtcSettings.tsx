// The LTC / SMPTE settings dialog: the music output, the input and channel carrying the LTC and
// its frame rate, the delay compensation and the OSC lists. It edits a draft of the store's
// LTC settings; only Save and the reading switch write the draft back.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Modal, HelpTip } from '../dialogs/widgets';
import { useT } from '../i18n';
import { inputAwayText } from '../ltc/inputAway';
import type { LtcSettings as LtcSettingsRecord } from '../model/types';
import { useStore } from '../store/useStore';
import { onDeviceChange, probeChannels, scanDevices } from './devices';
import { LtcDelayPanel } from './LtcDelayPanel';
import { OscInputList, OscOutputList } from './OscLists';
import {
  channelChoices,
  channelText,
  clampChannels,
  choiceOf,
  choiceValue,
  currentDevice,
  deviceChoices,
  deviceOptionText,
  firstFillChoice,
  FRAME_RATES,
  isSystemDefault,
  latestOnly,
  saveDraft,
  switchReading,
  withChosen,
  type DeviceEntry,
  type DeviceLists,
  type SaveDeps,
} from './logic';
import './ltcsettings.css';

function saveDeps(t: SaveDeps['t']): SaveDeps {
  const s = () => useStore.getState();
  return {
    ltc: () => s().ltc,
    fps: () => s().fps,
    updateLtc: (patch) => s().updateLtc(patch),
    setFps: (fps) => s().setFps(fps),
    setLtcActive: (on) => s().setLtcActive(on),
    log: (dir, msg) => s()._pushOscLog(dir, msg),
    t,
  };
}

interface DeviceSelectProps {
  testid: string;
  /** The connected devices, as listed. */
  devices: DeviceEntry[];
  name: string;
  deviceId: string;
  onChoose: (entry: DeviceEntry) => void;
}

function DeviceSelect({ testid, devices, name, deviceId, onChoose }: DeviceSelectProps) {
  const t = useT();
  const list = deviceChoices(devices, name, deviceId);
  return (
    <select
      value={choiceValue(list, name, deviceId)}
      data-testid={testid}
      onChange={(event) => {
        const entry = choiceOf(list, event.target.value);
        if (entry) onChoose(entry);
      }}
    >
      {list.map((d) => (
        <option key={`${d.label}\n${d.deviceId}`} value={d.label}>
          {deviceOptionText(d, t)}
        </option>
      ))}
    </select>
  );
}

function ReaderLine({ channels }: { channels: number }) {
  const t = useT();
  const info = useStore((s) => s.ltcInfo);
  let line = t('ltc.channelsDetected', { n: channels });
  if (info.source) {
    line += ' · ' + t('ltc.receiving', { source: info.source === 'native' ? t('ltc.sourceNative') : 'WebAudio' });
    if (info.device) line += ' · ' + info.device;
    line += ' · ' + t('ltc.channelOf', { channel: info.channel, channels: info.channels || '?' });
    if (info.sampleRate > 0) line += ` · ${(info.sampleRate / 1000).toFixed(1)} kHz`;
    if (info.measuredFps > 0)
      line += ' · ' + t('ltc.sourceFps', { fps: info.measuredFps.toFixed(2) }) + (info.drop ? ' DF' : '');
  }
  return (
    <div className="muted tiny" data-testid="ltc-reader-line">
      <div>{line}</div>
      {info.source && info.fallback && (
        <div className="ltc-error" data-testid="ltc-reader-away">
          {'⚠ '}
          {inputAwayText(info)}
        </div>
      )}
      {info.error && <div className="ltc-error">{t('ltc.error', { error: info.error })}</div>}
    </div>
  );
}

export function LtcSettings({ onClose }: { onClose: () => void }) {
  const t = useT();
  // The FRAMES field shows the show's own rate until the operator picks one: only a picked rate
  // changes the show's rate on Save.
  const [draft, setDraft] = useState<LtcSettingsRecord>(() => {
    const state = useStore.getState();
    return { ...state.ltc, frames: state.fps };
  });
  const draftRef = useRef(draft);
  const framesChosen = useRef(false);
  const [lists, setLists] = useState<DeviceLists>({ inputs: [], outputs: [] });
  const [channels, setChannels] = useState(2);
  const reading = useStore((s) => s.ltc.reading);
  const alive = useRef(true);
  const scanGen = useRef(0);
  const probes = useRef(latestOnly());
  const filled = useRef(false);

  const update = useCallback((patch: Partial<LtcSettingsRecord>) => {
    draftRef.current = { ...draftRef.current, ...patch };
    setDraft(draftRef.current);
  }, []);

  /** The channel count of the chosen input: the back end's when it gave one, else a probe (latest answer only). */
  const countChannels = useCallback((entry: DeviceEntry | undefined) => {
    if (entry && typeof entry.channels === 'number' && entry.channels > 0) {
      probes.current.drop();
      setChannels(clampChannels(entry.channels));
      return;
    }
    void probes.current.take(probeChannels(entry?.deviceId ?? draftRef.current.inputDeviceId), (n) => {
      if (alive.current) setChannels(n);
    });
  }, []);

  const scan = useCallback(async () => {
    const gen = ++scanGen.current;
    const found = await scanDevices();
    if (!alive.current || gen !== scanGen.current) return;
    setLists(found);
    const d = draftRef.current;
    if (!filled.current && (found.inputs.length > 0 || found.outputs.length > 0)) {
      filled.current = true;
      const output = firstFillChoice(found.outputs, d.audioOutput, d.outputDeviceId);
      if (output) update({ audioOutput: output.label, outputDeviceId: output.deviceId });
      const input = firstFillChoice(found.inputs, d.audioInput, d.inputDeviceId);
      if (input) {
        update({ audioInput: input.label, inputDeviceId: input.deviceId });
        countChannels(input.missing ? undefined : input);
      } else if (isSystemDefault(d.audioInput, d.inputDeviceId)) {
        countChannels(currentDevice(found.inputs, d.audioInput, d.inputDeviceId));
      }
      return;
    }
    const chosen = currentDevice(found.inputs, d.audioInput, d.inputDeviceId);
    if (chosen && typeof chosen.channels === 'number') countChannels(chosen);
  }, [countChannels, update]);

  useEffect(() => {
    alive.current = true;
    void scan();
    const stop = onDeviceChange(() => void scan());
    return () => {
      alive.current = false;
      stop();
    };
  }, [scan]);

  // A channel the new count does not offer gives way to the first one.
  const shownCount = useRef(channels);
  useEffect(() => {
    if (shownCount.current === channels) return;
    shownCount.current = channels;
    const choices = channelChoices(channels);
    if (!choices.includes(draftRef.current.channel)) update({ channel: choices[0] });
  }, [channels, update]);

  const inputs = withChosen(lists.inputs, draft.audioInput, draft.inputDeviceId);
  const choices = channelChoices(channels);
  const save = () => void saveDraft(draftRef.current, saveDeps(t), onClose, framesChosen.current);
  const refresh = (
    <button type="button" className="btn sm" title={t('ltc.rescanTitle')} data-testid="ltc-refresh" onClick={() => void scan()}>
      {t('ltc.refresh')}
    </button>
  );

  return (
    <Modal
      title={t('ltc.title')}
      onClose={onClose}
      onEnter={save}
      className="ltc-settings"
      footer={
        <>
          <button type="button" className="btn" data-testid="ltc-cancel" onClick={onClose}>
            {t('ltc.cancel')}
          </button>
          <button type="button" className="btn primary" data-testid="ltc-save" onClick={save}>
            {t('ltc.save')}
          </button>
        </>
      }
    >
      <div className="field">
        <div className="inline">
          <span className="hud-label">{t('ltc.audioOutput')}</span>
          <HelpTip text={`${t('ltc.intro')}\n\n${t('ltc.audioOutputHint')}`}>
            <p>{t('ltc.intro')}</p>
            <p>{t('ltc.audioOutputHint')}</p>
          </HelpTip>
          <span className="spacer" />
          {refresh}
        </div>
        <DeviceSelect
          testid="ltc-output"
          devices={lists.outputs}
          name={draft.audioOutput}
          deviceId={draft.outputDeviceId}
          onChoose={(entry) => update({ audioOutput: entry.label, outputDeviceId: entry.deviceId })}
        />
      </div>

      <div className="field">
        <div className="inline">
          <span className="hud-label">{t('ltc.audioInput')}</span>
          <span className="spacer" />
          {refresh}
        </div>
        <DeviceSelect
          testid="ltc-input"
          devices={lists.inputs}
          name={draft.audioInput}
          deviceId={draft.inputDeviceId}
          onChoose={(entry) => {
            update({ audioInput: entry.label, inputDeviceId: entry.deviceId });
            // "System default" counts the channels of the device that is the default now.
            const counted = entry.systemDefault ? currentDevice(lists.inputs, '', '') : entry;
            countChannels(counted?.missing ? undefined : counted);
          }}
        />
        <ReaderLine channels={channels} />
      </div>

      <div className="row2">
        <label className="field">
          <span className="hud-label">{t('ltc.channel')}</span>
          <select value={draft.channel} data-testid="ltc-channel" onChange={(event) => update({ channel: event.target.value })}>
            {(choices.includes(draft.channel) ? choices : [draft.channel, ...choices]).map((c) => (
              <option key={c} value={c}>
                {channelText(c, t)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="hud-label">{t('ltc.frames')}</span>
          <select
            value={String(draft.frames)}
            data-testid="ltc-frames"
            onChange={(event) => {
              framesChosen.current = true;
              update({ frames: Number(event.target.value) });
            }}
          >
            {(FRAME_RATES.some((r) => r === draft.frames) ? FRAME_RATES : [draft.frames, ...FRAME_RATES]).map((r) => (
              <option key={r} value={String(r)}>
                {r}
              </option>
            ))}
          </select>
        </label>
      </div>

      <LtcDelayPanel draft={draft} set={update} inputs={inputs} />

      <label className="inline ltc-multitrack">
        <input
          type="checkbox"
          checked={reading}
          data-testid="ltc-multitrack"
          onChange={(event) =>
            void switchReading(event.target.checked, draftRef.current, saveDeps(t), framesChosen.current)
          }
        />
        <span>{t('ltc.multitrack')}</span>
      </label>

      <OscInputList />
      <OscOutputList />
    </Modal>
  );
}
