// The right-hand editor of whatever is selected: a music clip, a batch of clips, or a cue (through
// one of its clips or from the cue list). Every edit is one store action; the panel itself keeps
// only the picker's capturing flag and the follow box's fetch state.

import { useEffect, useRef, type ReactNode } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { isFloatAddress, oscAddressSpec, type OscValueSpec } from '../catalogue';
import { HelpTip } from '../dialogs/widgets';
import { RichText, t as translate, useT } from '../i18n';
import { MidiKeyLine, RecOscRules } from '../midirec/InspectorRec';
import { colorToHex } from '../model/color';
import { followApplies } from '../model/helpers';
import type { Clip, Cue, CueMode } from '../model/types';
import { useStore } from '../store/useStore';
import { CueRoute } from './CueRoute';
import { FollowBox } from './FollowBox';
import { Swatches, TcField } from './fields';
import {
  committedValue,
  editedValue,
  inspectorForm,
  numericSpec,
  oscInPort,
  oscInputReady,
  playNowPlan,
  valueDecimals,
  valueLegend,
  valueStep,
} from './logic';
import { PickerList } from './PickerList';
import { ReceiveChecks } from './ReceiveChecks';
import './inspector.css';

export function Inspector() {
  const form = useStore(
    useShallow((state) =>
      inspectorForm({
        clips: state.clips,
        cues: state.cues,
        selectedClipId: state.selectedClipId,
        selectedClipIds: state.selectedClipIds,
        selectedCueId: state.selectedCueId,
      }),
    ),
  );
  usePickerHygiene(form.kind === 'cue' ? form.cue : null);

  return (
    <div className="inspector" data-testid="inspector">
      {form.kind === 'music' && <MusicForm clip={form.clip} />}
      {form.kind === 'batch' && <BatchForm clips={form.clips} cues={form.cues} />}
      {form.kind === 'empty' && <EmptyForm />}
      {form.kind === 'cue' && <CueForm cue={form.cue} clip={form.clip} />}
    </div>
  );
}

/**
 * The picker belongs to one Float cue: it closes when another cue is inspected or the cue stops
 * being Float. While it is open or learning is armed, Escape closes it and disarms learning.
 */
function usePickerHygiene(cue: Cue | null) {
  const pickerOpen = useStore((state) => state.oscPickerOpen);
  const pickerFor = useStore((state) => state.oscPickerForCue);
  const learnArmed = useStore((state) => state.oscLearnArmed);
  const cueId = cue?.id ?? null;
  const isFloat = cue?.mode === 'float';

  useEffect(() => {
    if (pickerOpen && (!cueId || !isFloat || pickerFor !== cueId)) useStore.getState().closeOscPicker();
  }, [pickerOpen, pickerFor, cueId, isFloat]);

  useEffect(() => {
    if (!pickerOpen && !learnArmed) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      const state = useStore.getState();
      state.closeOscPicker();
      state.disarmOscLearn();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [pickerOpen, learnArmed]);
}

function Title({ text, children }: { text: string; children?: ReactNode }) {
  return (
    <div className="insp-title" data-testid="inspector-title">
      <span>{text}</span>
      {children}
    </div>
  );
}

function MusicForm({ clip }: { clip: Clip }) {
  const t = useT();
  const fps = useStore((state) => state.fps);
  const update = (patch: Partial<Clip>) => useStore.getState().updateClip(clip.id, patch);
  return (
    <div className="insp-form" data-testid="inspector-music">
      <Title text={t('inspector.musicTitle')} />
      <label className="insp-field">
        <span className="insp-label">{t('inspector.musicClipName')}</span>
        <input data-testid="insp-music-name" value={clip.name} onChange={(event) => update({ name: event.target.value })} />
      </label>
      <div className="insp-row">
        <TcField
          label={t('inspector.triggerTime')}
          frames={clip.startFrame}
          fps={fps}
          testid="insp-start"
          onCommit={(frames) => update({ startFrame: Math.max(0, frames) })}
        />
        <TcField
          label={t('inspector.length')}
          frames={clip.durationFrames}
          fps={fps}
          testid="insp-length"
          onCommit={(frames) => update({ durationFrames: Math.max(1, frames) })}
        />
      </div>
    </div>
  );
}

function BatchForm({ clips, cues }: { clips: number; cues: number }) {
  const t = useT();
  const outs = useStore((state) => state.resolumeInstances);
  return (
    <div className="insp-form" data-testid="inspector-batch" data-cues={cues}>
      <Title text={t('inspector.clipsSelected', { n: clips })} />
      <div className="insp-hint">{t('inspector.batchHint', { n: cues })}</div>
      <label className="insp-field">
        <span className="insp-label">{t('inspector.sendToOscOutAll')}</span>
        <select
          data-testid="insp-batch-out"
          defaultValue="all"
          onChange={(event) => useStore.getState().setSelectedCuesOscOut(event.target.value)}
        >
          <option value="all">{t('inspector.allOscOuts')}</option>
          {outs.map((out) => (
            <option key={out.id} value={out.id}>{`${out.name} — ${out.host}:${out.port}`}</option>
          ))}
        </select>
      </label>
      <div className="insp-label">{t('inspector.colorAll')}</div>
      <Swatches testid="insp-batch-swatches" onPick={(color) => useStore.getState().setSelectedCuesColor(color)} />
      <input
        type="color"
        defaultValue="#3dffa0"
        title={t('inspector.pickAnyColor')}
        onChange={(event) => useStore.getState().setSelectedCuesColor(event.target.value)}
      />
    </div>
  );
}

function EmptyForm() {
  const t = useT();
  return (
    <div className="insp-form" data-testid="inspector-empty">
      <Title text={t('inspector.title')} />
      <div className="insp-hint">{t('inspector.emptyHint')}</div>
    </div>
  );
}

const MODES: ReadonlyArray<{ mode: CueMode; key: string; title: string }> = [
  { mode: 'trigger', key: 'inspector.modeTrigger', title: 'inspector.modeTriggerTitle' },
  { mode: 'hold', key: 'inspector.modePiano', title: 'inspector.modePianoTitle' },
  { mode: 'float', key: 'inspector.modeFloat', title: 'inspector.modeFloatTitle' },
];

const MODE_HINTS: Record<CueMode, string> = {
  trigger: 'inspector.modeTriggerHint',
  hold: 'inspector.modePianoHint',
  float: 'inspector.modeFloatHint',
};

const MORE_SHOWN = 8;

function CueForm({ cue, clip }: { cue: Cue; clip: Clip | null }) {
  const t = useT();
  const view = useStore(
    useShallow((state) => ({
      fps: state.fps,
      outs: state.resolumeInstances,
      autoTrigger: state.autoTrigger,
      ready: oscInputReady(state),
      inPort: oscInPort(state),
      pickerOpen: state.oscPickerOpen,
      pickerFor: state.oscPickerForCue,
    })),
  );
  const update = (patch: Partial<Cue>) => useStore.getState().updateCue(cue.id, patch);
  const mode: CueMode = cue.mode === 'hold' || cue.mode === 'float' ? cue.mode : 'trigger';
  const address = cue.oscAddress ?? '';
  const pickerHere = view.pickerOpen && view.pickerFor === cue.id && mode === 'float';
  const cueClip = clip && !clip.isMusic ? clip : null;

  const startFrames = clip ? clip.startFrame : cue.triggerFrame;
  const lengthFrames = clip ? clip.durationFrames : cue.durationFrames;
  const commitStart = (frames: number) => {
    const state = useStore.getState();
    const at = Math.max(0, frames);
    if (clip) state.updateClip(clip.id, { startFrame: at });
    state.updateCue(cue.id, { triggerFrame: at });
  };
  const commitLength = (frames: number) => {
    const state = useStore.getState();
    const length = Math.max(1, frames);
    if (clip) state.updateClip(clip.id, { durationFrames: length });
    state.updateCue(cue.id, { durationFrames: length });
  };

  const turnOnBoth = () => {
    const state = useStore.getState();
    if (!state.autoTrigger) state.setAutoTrigger(true);
    const first = state.resolumeInstances[0];
    if (!state.resolumeInstances.some((out) => out.connected) && first) state.connectResolume(first.id);
  };

  const someConnected = view.outs.some((out) => out.connected);
  const oscPanel = t('osc.title');
  const needsBothText = t('inspector.oscInNeedsBoth', {
    panel: oscPanel,
    on: t('osc.on'),
    auto: t('toolbar.autoTriggerOn'),
  });
  const more = mode === 'trigger' ? (cue.more ?? []) : [];

  return (
    <div className="insp-form" data-testid="inspector-cue" data-cue-id={cue.id}>
      <Title text={t('inspector.title')}>
        <span className="insp-tag" style={{ color: colorToHex(cue.color) }}>
          OSC
        </span>
      </Title>

      <label className="insp-field">
        <span className="insp-label">{clip ? t('inspector.nameFromMapping') : t('inspector.name')}</span>
        <input data-testid="insp-name" value={cue.name} onChange={(event) => update({ name: event.target.value })} />
      </label>

      <MidiKeyLine cue={cue} />
      <RecOscRules cue={cue} clip={cueClip} />

      <div className="insp-row">
        <TcField label={t('inspector.triggerTime')} frames={startFrames} fps={view.fps} testid="insp-start" onCommit={commitStart} />
        <TcField label={t('inspector.length')} frames={lengthFrames} fps={view.fps} testid="insp-length" onCommit={commitLength} />
      </div>

      {cueClip && <ClipOptions clip={cueClip} cue={cue} />}
      {cueClip && mode === 'trigger' && <FollowBox clip={cueClip} cue={cue} />}

      <div className="insp-label">{t('inspector.cueMode')}</div>
      <div className="insp-row insp-modes">
        {MODES.map((entry) => (
          <button
            key={entry.mode}
            type="button"
            className={mode === entry.mode ? 'btn sm active' : 'btn sm'}
            data-testid={`insp-mode-${entry.mode}`}
            title={t(entry.title)}
            onClick={() => useStore.getState().setCueMode(cue.id, entry.mode)}
          >
            {t(entry.key)}
          </button>
        ))}
      </div>
      {mode === 'float' && !address && <div className="insp-warn">{t('inspector.floatNeedsAddress')}</div>}
      {mode !== 'float' && !address && view.ready && <div className="insp-warn">{t('inspector.triggerNeedsAddress')}</div>}

      <div className="insp-row">
        <span className="insp-label">{t('inspector.oscAddress')}</span>
        {pickerHere ? (
          <span className="insp-listening">{t('inspector.listening')}</span>
        ) : (
          <HelpTip
            text={
              <>
                <div>{t(MODE_HINTS[mode])}</div>
                <RichText as="div" text={t(mode === 'float' ? 'inspector.floatHowTo' : 'inspector.triggerHowTo')} />
              </>
            }
          />
        )}
      </div>
      <div className="insp-row">
        <input
          className="insp-address"
          data-testid="insp-address"
          value={address}
          placeholder="/composition/layers/1/clips/1/connect"
          spellCheck={false}
          onChange={(event) => update({ oscAddress: event.target.value })}
        />
        {mode === 'float' && (
          <button
            type="button"
            className="btn sm"
            data-testid="insp-pick"
            disabled={!view.ready && !pickerHere}
            title={view.ready || pickerHere ? t('inspector.pickFromOscTitle') : needsBothText.replace(/\*\*/g, '')}
            onClick={() => {
              const state = useStore.getState();
              if (pickerHere) state.closeOscPicker();
              else state.openOscPicker(cue.id);
            }}
          >
            {pickerHere ? t('inspector.close') : t('inspector.pickFromOsc')}
          </button>
        )}
      </div>

      {more.length > 0 && (
        <div className="insp-more" data-testid="insp-more">
          <div className="insp-row">
            <span>{t('touchosc.moreLine', { n: more.length })}</span>
            <button type="button" className="btn sm" onClick={() => update({ more: [] })}>
              {t('touchosc.moreClear')}
            </button>
          </div>
          {more.slice(0, MORE_SHOWN).map((message, index) => (
            <div key={index} className="insp-mono">
              {`${message.address} = ${(message.args ?? []).map((arg) => String(arg.value)).join(', ')}`}
            </div>
          ))}
          {more.length > MORE_SHOWN && <div>…</div>}
        </div>
      )}

      {!view.ready && !address && (
        <div className="insp-notice" data-testid="insp-needs-both">
          <RichText as="div" text={needsBothText} />
          <div className="insp-row">
            <span className="insp-state">{`${oscPanel}: ${t(someConnected ? 'inspector.stateOn' : 'inspector.stateOff')}`}</span>
            <span className="insp-state">{t(view.autoTrigger ? 'toolbar.autoTriggerOn' : 'toolbar.autoTriggerOff')}</span>
          </div>
          <button type="button" className="btn sm" data-testid="insp-turn-on-both" onClick={turnOnBoth}>
            {t('inspector.turnOnBoth')}
          </button>
        </div>
      )}
      {view.ready && <ReceiveChecks />}

      <label className="insp-field">
        <span className="insp-label">{t('inspector.sendToOscOut')}</span>
        <select
          data-testid="insp-out"
          title={t('inspector.oscOutTitle')}
          value={cue.oscOutId && view.outs.some((out) => out.id === cue.oscOutId) ? cue.oscOutId : 'all'}
          onChange={(event) => update({ oscOutId: event.target.value })}
        >
          <option value="all">{t('inspector.allOscOuts')}</option>
          {view.outs.map((out) => (
            <option key={out.id} value={out.id}>{`${out.name} — ${out.host}:${out.port}`}</option>
          ))}
        </select>
      </label>
      <CueRoute cue={cue} />

      {pickerHere && <PickerList inPort={view.inPort} />}

      {address && !address.includes('*') && (
        <div className="insp-hint" data-testid="insp-learnable">
          {isFloatAddress(address) ? t('inspector.learnableFloat') : t('inspector.notLearnable')}
        </div>
      )}

      {mode === 'float' && <FloatValue cue={cue} />}

      <div className="insp-label">{t('inspector.color')}</div>
      <Swatches testid="insp-swatches" current={cue.color} onPick={(color) => update({ color })} />
      <div className="insp-row">
        <input
          type="color"
          data-testid="insp-color"
          title={t('inspector.pickAnyColor')}
          value={colorToHex(cue.color)}
          onChange={(event) => update({ color: event.target.value })}
        />
        <input
          className="insp-mono"
          data-testid="insp-color-text"
          placeholder="#rrggbb"
          value={cue.color?.startsWith('var(') ? colorToHex(cue.color) : (cue.color ?? '')}
          onChange={(event) => update({ color: event.target.value })}
        />
      </div>

      <label className="insp-check">
        <input type="checkbox" data-testid="insp-enabled" checked={cue.enabled !== false} onChange={(event) => update({ enabled: event.target.checked })} />
        <span>{t('inspector.enabled')}</span>
      </label>

      <div className="insp-row">
        <button type="button" className="btn primary" data-testid="insp-play-now" onClick={() => playNow(cue)}>
          {t('inspector.playNow')}
        </button>
        <button type="button" className="btn ghost" data-testid="insp-delete" onClick={() => useStore.getState().deleteCue(cue.id)}>
          {t('inspector.deleteCue')}
        </button>
      </div>
    </div>
  );
}

/** Play Now: plays the active folder from the cue's earliest visible clip, or sends the cue once. */
export function playNow(cue: Cue): void {
  const state = useStore.getState();
  const plan = playNowPlan(state, cue);
  if (plan.kind === 'allHidden') {
    state._pushOscLog('!', translate('clipx.allHidden', { name: cue.name }));
    return;
  }
  if (plan.kind === 'fire') {
    state.fireCue(cue);
    return;
  }
  const folderId = state.activeFolderId;
  const transport = state._transport;
  const playFrom = transport?.playFrom;
  if (typeof playFrom === 'function') {
    void Promise.resolve(playFrom.call(transport, folderId, plan.clip.startFrame)).catch(() => undefined);
    return;
  }
  // A transport without playFrom: make the folder the playing one, seek, and resume a moment later.
  useStore.setState({ playingFolderId: folderId });
  void Promise.resolve(transport?.seek?.(plan.clip.startFrame)).catch(() => undefined);
  setTimeout(() => {
    const resume = useStore.getState()._transport?.resume;
    if (typeof resume === 'function') void Promise.resolve(resume.call(useStore.getState()._transport)).catch(() => undefined);
  }, 30);
}

function ClipOptions({ clip, cue }: { clip: Clip; cue: Cue }) {
  const t = useT();
  const ids = [clip.id];
  const note = typeof clip.note === 'string' ? clip.note : '';
  return (
    <div className="insp-clip-options" data-testid="insp-clip-options">
      {clip.startOnly === true && !followApplies(clip, cue) && (
        <button
          type="button"
          className="btn sm active"
          data-testid="insp-start-only"
          title={t('clipx.startOnlyHint')}
          onClick={() => useStore.getState().setClipsStartOnly(ids, false)}
        >
          {`⇥ ${t('clipx.startOnly')} ✓`}
        </button>
      )}
      <button type="button" className="btn sm" data-testid="insp-note" onClick={() => useStore.getState().openClipNote(clip.id)}>
        {`✎ ${t(note ? 'clipx.editNote' : 'clipx.addNote')}`}
      </button>
      {note && <div className="insp-note-text">{note}</div>}
      <button
        type="button"
        className={clip.hidden ? 'btn sm active' : 'btn sm'}
        data-testid="insp-hide"
        title={t('clipx.hideHint')}
        onClick={() => useStore.getState().setClipsHidden(ids, !clip.hidden)}
      >
        {`⊘ ${t('clipx.hide')}${clip.hidden ? ' ✓' : ''}`}
      </button>
    </div>
  );
}

function FloatValue({ cue }: { cue: Cue }) {
  const t = useT();
  const address = cue.oscAddress ?? '';
  const full = oscAddressSpec(address);
  const spec = numericSpec(address);
  const edited = useStore(
    useShallow((state) => {
      if (!spec) return null;
      const result = editedValue(state, cue, spec);
      return { value: result.value, clipId: result.keyframe?.clipId ?? null, index: result.keyframe?.index ?? -1 };
    }),
  );
  if (!full.tag && !full.selected && !full.value) return null;
  return (
    <div className="insp-float" data-testid="insp-float">
      <div className="insp-label">{t('inspector.oscInput')}</div>
      <div className="insp-mono">{address}</div>
      {full.selected && <div className="insp-mono insp-dim">{full.selected}</div>}
      {full.tag && <div className="insp-hint">{`${t('inspector.oscTypeTag')}: ${full.tag}`}</div>}
      {spec && edited && <ValueEditor cue={cue} spec={spec} edited={edited} />}
    </div>
  );
}

interface EditedRef {
  value: number;
  clipId: string | null;
  index: number;
}

function ValueEditor({ cue, spec, edited }: { cue: Cue; spec: OscValueSpec; edited: EditedRef }) {
  const t = useT();
  const min = spec.min ?? 0;
  const max = spec.max ?? 1;
  const step = valueStep(spec);
  const decimals = valueDecimals(spec);
  const unit = spec.unit ?? '';
  const onKeyframe = edited.clipId !== null;

  const write = (input: unknown) => {
    const value = committedValue(input, spec);
    const state = useStore.getState();
    if (edited.clipId !== null) state.updateKeyframeValue(edited.clipId, edited.index, value);
    else state.updateCue(cue.id, { args: [{ type: spec.kind === 'int' ? 'int' : 'float', value }] });
  };

  // The slider writes at most once per animation frame; the last value of a drag always lands.
  // Escape, leaving the window or a cancelled pointer put back the value of the press, and the
  // rest of that drag is ignored.
  const pending = useRef<{ frame: number; value: string } | null>(null);
  const gesture = useRef<{ pressed: number; cancelled: boolean; end: () => void } | null>(null);
  const dropPending = () => {
    if (pending.current) cancelAnimationFrame(pending.current.frame);
    pending.current = null;
  };
  useEffect(
    () => () => {
      dropPending();
      gesture.current?.end();
    },
    [],
  );
  const slide = (value: string) => {
    if (gesture.current?.cancelled) return;
    if (pending.current) {
      pending.current.value = value;
      return;
    }
    const entry = { frame: 0, value };
    entry.frame = requestAnimationFrame(() => {
      pending.current = null;
      write(entry.value);
    });
    pending.current = entry;
  };
  const beginSlide = () => {
    gesture.current?.end();
    const restore = () => {
      const current = gesture.current;
      if (!current || current.cancelled) return;
      current.cancelled = true;
      dropPending();
      write(current.pressed);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      restore();
    };
    const end = () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', restore);
      window.removeEventListener('pointercancel', restore, true);
      window.removeEventListener('pointerup', finish, true);
    };
    const finish = () => {
      end();
      // The release's own change event may still follow; a cancelled drag ignores it too.
      const ended = gesture.current;
      setTimeout(() => {
        if (gesture.current === ended) gesture.current = null;
      }, 0);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', restore);
    window.addEventListener('pointercancel', restore, true);
    window.addEventListener('pointerup', finish, true);
    gesture.current = { pressed: edited.value, cancelled: false, end };
  };

  const legend = valueLegend(spec, edited.value);
  return (
    <div className="insp-value" data-testid="insp-value" data-keyframe={onKeyframe ? String(edited.index) : ''}>
      <div className="insp-row">
        <span className="insp-label">{onKeyframe ? t('inspector.keyframeValue') : t('inspector.value')}</span>
        {onKeyframe && <span className="insp-tag">{t('inspector.keyframeN', { n: edited.index + 1 })}</span>}
      </div>
      <div className="insp-row">
        <input
          key={`${edited.clipId ?? cue.id}:${edited.index}:${edited.value}`}
          type="number"
          data-testid="insp-value-number"
          min={min}
          max={max}
          step={step}
          defaultValue={edited.value.toFixed(decimals)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') event.currentTarget.blur();
          }}
          onBlur={(event) => {
            if (event.currentTarget.value !== edited.value.toFixed(decimals)) write(event.currentTarget.value);
          }}
        />
        <input
          type="range"
          data-testid="insp-value-slider"
          min={min}
          max={max}
          step={step}
          value={edited.value}
          onPointerDown={beginSlide}
          onChange={(event) => slide(event.target.value)}
        />
      </div>
      {!onKeyframe && <div className="insp-hint">{t('inspector.selectKeyframeHint')}</div>}
      <div className="insp-hint">{`${min}${unit} … ${max}${unit}`}</div>
      <div className="insp-hint" data-testid="insp-value-legend">
        {legend.key === 'inspector.intLegend' ? t(legend.key) : `${t(legend.key)} ${legend.text}`}
      </div>
    </div>
  );
}
