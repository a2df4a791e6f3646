import { describe, expect, it } from 'vitest';
import { translate } from '../i18n';
import { emptyMap } from '../model/maps';
import { outputDot, outputsDot } from '../model/outputLink';
import {
  failing,
  outAnswered,
  outputLinks,
  targetKey,
  type OscNetState,
  type OscTestResult,
  type TargetStats,
} from '../oscnet/oscNet';
import {
  aboutText,
  backupMode,
  type ChipDot,
  compactTitleBar,
  fileChipText,
  fileChipTitle,
  padDesk,
  recentEntries,
  resolumeChip,
  shortcutListText,
  type BackupMode,
} from './bars';

const t = (key: string, params?: Record<string, string | number>) => translate('en', key, params);

describe('backup chip modes', () => {
  const on = { enabled: true };
  const alive = { alive: true };
  const gone = { alive: false };
  it.each<[string, unknown, unknown, BackupMode, BackupMode]>([
    ['no configuration', null, null, 'off', 'off'],
    ['configured but disabled', { enabled: false }, { peers: [alive] }, 'off', 'off'],
    ['enabled without a status yet', on, null, 'alone', 'off'],
    ['no peer alive', on, { peers: [gone], targets: { mine: false, others: 2 } }, 'alone', 'alone'],
    ['another machine sends', on, { peers: [alive], targets: { mine: false, others: 1 } }, 'standby', 'standby'],
    ['this machine sends', on, { peers: [alive], targets: { mine: true, others: 1 } }, 'send', 'send'],
    ['nobody else has targets', on, { peers: [alive], targets: { mine: false, others: 0 } }, 'send', 'send'],
    // The back end sends counts: own targets while another machine sends the shared ones.
    ['counted: none of its own', on, { peers: [alive], targets: { mine: 0, others: 3 } }, 'standby', 'standby'],
    ['counted: some of its own', on, { peers: [alive], targets: { mine: 2, others: 3 } }, 'send', 'send'],
  ])('%s', (_name, config, status, chip, button) => {
    expect(backupMode(config, status)).toBe(chip);
    expect(backupMode(config, status, true)).toBe(button);
  });
});

describe('compact title bar', () => {
  const off = { connected: false };
  const linked = { connected: true };
  it.each<[string, boolean, boolean, unknown, boolean]>([
    ['nothing linked', false, false, null, false],
    ['BPM link', true, false, null, true],
    ['pad-light link', false, true, null, true],
    ['backup enabled', false, false, { enabled: true }, true],
    ['backup configured but off', false, false, { enabled: false }, false],
  ])('%s', (_name, bpm, pad, backup, compact) => {
    expect(compactTitleBar(bpm ? linked : off, pad ? linked : off, backup)).toBe(compact);
  });
});

describe('recent files', () => {
  it('lists the first 8 of 12 by file name, the path kept for the tooltip', () => {
    const paths = Array.from({ length: 12 }, (_, i) => (i % 2 ? `C:\\shows\\show${i}.orvl` : `/home/op/show${i}.orvl`));
    const entries = recentEntries(paths);
    expect(entries).toHaveLength(8);
    expect(entries[0]).toEqual({ path: '/home/op/show0.orvl', name: 'show0.orvl' });
    expect(entries[1]).toEqual({ path: 'C:\\shows\\show1.orvl', name: 'show1.orvl' });
    expect(entries[7].path).toBe(paths[7]);
  });

  it('is empty for an empty list', () => {
    expect(recentEntries([])).toEqual([]);
  });
});

describe('help texts', () => {
  it('indents every shortcut line under its head by two blanks', () => {
    const lines = shortcutListText(t).split('\n');
    expect(lines).toHaveLength(17);
    expect(lines[0]).toBe('File');
    expect(lines[1]).toBe(`  ${t('menu.shortcutsNewOpen')}`);
    expect(lines.filter((line) => !line.startsWith('  '))).toEqual(['File', 'Edit', 'Transport', 'Timeline', 'View']);
  });

  it('names the version and the engine in About', () => {
    expect(aboutText(t, true)).toContain('v3.1.1');
    expect(aboutText(t, true)).toContain('Engine: native');
    expect(aboutText(t, false)).toContain('Engine: browser preview (SIM)');
  });
});

describe('status chips', () => {
  it('marks an unsaved or busy file and explains it in the tooltip', () => {
    expect(fileChipText('Show', true, true)).toBe('Show * …');
    expect(fileChipText('Show', false, false)).toBe('Show');
    expect(fileChipTitle(t, '/a/show.orvl', true)).toBe('/a/show.orvl — unsaved changes');
    expect(fileChipTitle(t, null, false)).toBe('New project');
  });

  it('counts connected instances and shows an error only for a connected one that fails', () => {
    const instances = [
      { host: '10.0.0.1', port: 7000, connected: true },
      { host: '10.0.0.2', port: 7000, connected: false },
    ];
    const answered = () => true;
    expect(resolumeChip(instances, () => false, answered)).toEqual({ connected: 1, total: 2, failing: 0, dot: 'on' });
    expect(resolumeChip(instances, (host) => host === '10.0.0.2', answered).dot).toBe('on');
    expect(resolumeChip(instances, (host) => host === '10.0.0.1', answered)).toMatchObject({ failing: 1, dot: 'err' });
    expect(resolumeChip([{ ...instances[0], connected: false }], () => true, answered).dot).toBe('off');
  });

  // Switching an output on turned the chip green though the video server never answered.
  it.each<[string, string[], string]>([
    ['no answer from the one switched on', [], 'warn'],
    ['an answer from the one switched on', ['10.0.0.1'], 'on'],
    ['an answer from only one of two switched on', ['10.0.0.1'], 'warn'],
    ['answers from both switched on', ['10.0.0.1', '10.0.0.3'], 'on'],
  ])('is green only when every output switched on answered: %s', (name, heard, dot) => {
    const instances = [
      { host: '10.0.0.1', port: 7000, connected: true },
      { host: '10.0.0.2', port: 7000, connected: false },
      { host: '10.0.0.3', port: 7000, connected: name.includes('two') || name.includes('both') },
    ];
    expect(resolumeChip(instances, () => false, (instance) => heard.includes(instance.host)).dot).toBe(dot);
  });

  it.each<[string, string, string]>([
    ['', '', '—'],
    ['Stage', 'Stage', 'Stage'],
    ['Stage', 'APC40', 'Stage (APC40)'],
    ['', 'APC40', 'APC40'],
  ])('pad desk of layout "%s" and controller "%s"', (layout, controller, desk) => {
    expect(padDesk({ layout, controller })).toBe(desk);
  });
});

// The OSC Out card's dot and the panel tab were green while the RES chip was amber for the same
// silence of the video server: every view takes its colour from the one rule.
describe('one colour for an output in every view', () => {
  const out = { id: 'o1', host: '10.0.0.1', port: 7000, connected: true };
  const quiet = { stats: emptyMap<TargetStats>(), tests: emptyMap<OscTestResult>(), sources: [], localIps: [] };
  const echo: OscTestResult = { state: 'echo', target: '10.0.0.1:7000', seq: 1, at: 0 };
  const failed: TargetStats = { target: '10.0.0.1:7000', lastErrAgoMs: 10, lastOkAgoMs: null };
  it.each<[string, Pick<OscNetState, 'stats' | 'tests' | 'sources' | 'localIps'>, boolean, ChipDot]>([
    ['switched on, never answered', quiet, true, 'warn'],
    ['answered its Test', { ...quiet, tests: { ...emptyMap<OscTestResult>(), o1: echo } }, true, 'on'],
    ['its sends fail', { ...quiet, stats: { ...emptyMap<TargetStats>(), '10.0.0.1:7000': failed } }, true, 'err'],
    ['switched off', quiet, false, 'off'],
  ])('%s', (_name, net, connected, expected) => {
    const outs = [{ ...out, connected }];
    const card = outputDot(outputLinks(outs, net)[0]);
    const tab = outputsDot(outputLinks(outs, net));
    const chip = resolumeChip(
      outs,
      (host, port) => failing(net.stats[targetKey({ host, port })]),
      (instance) => outAnswered(instance, net),
    ).dot;
    expect({ card, tab, chip }).toEqual({ card: expected, tab: expected, chip: expected });
  });

  it('puts several outputs in one dot: red over amber over green, dim when none is on', () => {
    const link = (connected: boolean, failing: boolean, answered: boolean) => ({ connected, failing, answered });
    expect(outputsDot([link(true, false, true), link(true, false, false)])).toBe('warn');
    expect(outputsDot([link(true, false, true), link(false, true, false)])).toBe('on');
    expect(outputsDot([link(true, true, true), link(true, false, false)])).toBe('err');
    expect(outputsDot([link(false, false, false)])).toBe('off');
    expect(outputsDot([])).toBe('off');
  });
});
