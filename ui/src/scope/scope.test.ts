import { describe, expect, it } from 'vitest';
import { translate } from '../i18n';
import { drawScope, SCOPE_LTC, SCOPE_QUIET, SCOPE_SIGNAL, scopeBadge, scopeColor } from './drawScope';
import { ScopeFeed, type ScopeFeedEnv } from './feed';
import { readScopeResult, scopeStatus, type ScopeResult } from './result';

const t = (key: string, params?: Readonly<Record<string, unknown>>) => translate('en', key, params);

function result(fields: Partial<ScopeResult>): ScopeResult {
  return { ok: true, level: 0, wave: [], edges: 0, looksLtc: false, tc: null, device: '', error: null, ...fields };
}

describe('scope status line', () => {
  it.each<[string, ScopeResult | null, string]>([
    ['no result', null, 'NO SIGNAL'],
    [
      'no input device, any case',
      result({ ok: false, error: 'No Audio Input Device found' }),
      t('ltcDelay.errNoDevice'),
    ],
    ['another error', result({ ok: false, error: 'device busy' }), `${t('ltcDelay.errNoAudio')} (device busy)`],
    [
      'LTC with a time text',
      result({ level: 0.504, looksLtc: true, tc: '00:25:01:12', device: 'Monitor of Null Output' }),
      'Monitor of Null Output · level 50% · LTC timecode detected 00:25:01:12',
    ],
    ['LTC without a time text', result({ level: 0.3, looksLtc: true }), 'level 30% · LTC timecode detected'],
    ['sound that is not LTC', result({ level: 0.2, device: 'In' }), 'In · level 20% · no LTC on this input'],
    ['a silent input', result({ level: 0.01, device: 'In' }), 'In · level 1% · NO SIGNAL'],
    ['a level without analysis', result({ ok: false, level: 0.5 }), 'level 50% · NO SIGNAL'],
  ])('%s', (_, input, expected) => {
    expect(scopeStatus(input, t)).toBe(expected);
  });

  it('reads only objects as results and keeps well-formed columns', () => {
    expect(readScopeResult(null)).toBeNull();
    expect(readScopeResult('oops')).toBeNull();
    expect(readScopeResult([1, 2])).toBeNull();
    const read = readScopeResult({ ok: true, level: 'x', wave: [[-0.5, 0.5], 'bad', [0.1]], tc: '', error: null });
    expect(read).toMatchObject({ ok: true, level: 0, wave: [[-0.5, 0.5]], tc: null, error: null, device: '' });
  });
});

describe('drawScope colour', () => {
  it.each<[string, ScopeResult | null, readonly number[], string]>([
    ['LTC', result({ level: 0.4, looksLtc: true }), SCOPE_LTC, 'LTC'],
    ['sound', result({ level: 0.2 }), SCOPE_SIGNAL, 'SOUND'],
    ['just above the floor', result({ level: 0.011 }), SCOPE_SIGNAL, 'SOUND'],
    ['at the floor', result({ level: 0.01 }), SCOPE_QUIET, 'NO SIGNAL'],
    ['a level the analysis did not vouch for', result({ ok: false, level: 0.5 }), SCOPE_QUIET, 'NO SIGNAL'],
    ['an error', result({ ok: false, error: 'no audio input device' }), SCOPE_QUIET, '!'],
    ['no result', null, SCOPE_QUIET, 'NO SIGNAL'],
  ])('%s', (_, input, color, badge) => {
    expect(scopeColor(input)).toEqual(color);
    expect(scopeBadge(input, t)).toBe(badge);
  });

  /** A canvas whose 2D context writes down every fill with the style it used. */
  function recordingCanvas(clientWidth: number, clientHeight: number) {
    const fills: Array<{ style: string; x: number; y: number; w: number; h: number }> = [];
    const texts: Array<{ style: string; text: string }> = [];
    const ctx = {
      fillStyle: '',
      font: '',
      textBaseline: '',
      clearRect: () => {},
      fillRect(x: number, y: number, w: number, h: number) {
        fills.push({ style: ctx.fillStyle, x, y, w, h });
      },
      measureText: (text: string) => ({ width: text.length * 5 }),
      fillText(text: string) {
        texts.push({ style: ctx.fillStyle, text });
      },
    };
    const canvas = { width: 0, height: 0, clientWidth, clientHeight, getContext: () => ctx };
    return { canvas: canvas as unknown as HTMLCanvasElement, fills, texts };
  }

  it('paints the bars and the badge in the colour of the result, dimmed without signal', () => {
    const wave: Array<[number, number]> = [
      [-0.5, 0.5],
      [0, 0],
    ];
    const ltc = recordingCanvas(96, 26);
    drawScope(ltc.canvas, result({ level: 0.5, looksLtc: true, wave }), { t });
    expect([ltc.canvas.width, ltc.canvas.height]).toEqual([96, 26]);
    const bars = ltc.fills.filter((f) => f.style === 'rgba(61, 255, 160, 0.95)');
    expect(bars).toHaveLength(2);
    // A full-scale column spans 0.42 of the height each way, snapped to whole pixels (13 ∓ 5.46);
    // a flat one stays one pixel tall.
    expect(bars[0]).toMatchObject({ x: 0, w: 48, y: 8, h: 10 });
    expect(bars[1]).toMatchObject({ x: 48, h: 1 });
    expect(ltc.texts).toEqual([{ style: 'rgba(61, 255, 160, 1)', text: 'LTC' }]);

    const quiet = recordingCanvas(96, 26);
    drawScope(quiet.canvas, result({ level: 0.005, wave }), { label: false, t });
    expect(quiet.fills.filter((f) => f.style === 'rgba(150, 160, 175, 0.35)')).toHaveLength(2);
    expect(quiet.texts).toEqual([]);
  });

  it('paints a poll that brings the same picture no more, and paints again when it changes', () => {
    const { canvas, fills } = recordingCanvas(96, 26);
    const quiet = (level: number, wobble: number) => result({ level, wave: [[-wobble, wobble], [0, wobble]] });
    expect(drawScope(canvas, quiet(0.004, 0.004), { t })).toBe(true);
    const painted = fills.length;
    // A quiet input wavers by less than a pixel from poll to poll: nothing to paint.
    expect(drawScope(canvas, quiet(0.005, 0.006), { t })).toBe(false);
    expect(drawScope(canvas, null, { t })).toBe(true);
    expect(drawScope(canvas, null, { t })).toBe(false);
    // A new size on screen or a new language's badge is a new picture.
    expect(drawScope(canvas, null, { t, size: { width: 120, height: 26 } })).toBe(true);
    expect(drawScope(canvas, null, { t: () => 'KEIN SIGNAL', size: { width: 120, height: 26 } })).toBe(true);
    expect(fills.length).toBeGreaterThan(painted);
  });

  it('keeps a canvas of no size at one pixel', () => {
    const { canvas } = recordingCanvas(0, 0);
    drawScope(canvas, null, { t });
    expect([canvas.width, canvas.height]).toEqual([1, 1]);
  });
});

/** A feed over scripted commands: every command is written down, the timer ticks by hand. */
function scriptedFeed() {
  const sent: string[] = [];
  let input = { device: 'Monitor of Null Output', channel: 'Input channel 1' };
  const ticks = new Set<() => void>();
  const watchers = new Set<() => void>();
  const replies: Array<(reply: unknown) => void> = [];
  const env: ScopeFeedEnv = {
    scopeSet: async (on, device, channel) => sent.push(`set ${on} ${device}|${channel}`),
    scopeGet: () => {
      sent.push('get');
      return new Promise((resolve) => replies.push(resolve));
    },
    input: () => input,
    onInputChange: (listener) => {
      watchers.add(listener);
      return () => watchers.delete(listener);
    },
    every: (ms, tick) => {
      sent.push(`timer ${ms}`);
      ticks.add(tick);
      return () => {
        sent.push('timer stopped');
        ticks.delete(tick);
      };
    },
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    feed: new ScopeFeed(env),
    sent,
    ticks,
    watchers,
    tick: () => [...ticks].forEach((tick) => tick()),
    reply: async (value: unknown) => {
      replies.shift()?.(value);
      await settle();
    },
    changeInput: (next: typeof input) => {
      input = next;
      [...watchers].forEach((w) => w());
    },
  };
}

describe('the shared scope feed', () => {
  it('runs one timer for all subscribers, on at the first and off at the last', async () => {
    const s = scriptedFeed();
    const a: Array<ScopeResult | null> = [];
    const b: Array<ScopeResult | null> = [];
    const leaveA = s.feed.subscribe((r) => a.push(r));
    const leaveB = s.feed.subscribe((r) => b.push(r));
    expect(s.sent).toEqual(['set true Monitor of Null Output|Input channel 1', 'timer 70']);

    s.tick();
    await s.reply({ ok: true, level: 0.5, looksLtc: true, tc: '00:00:01:00' });
    expect(a.map((r) => r?.tc)).toEqual(['00:00:01:00']);
    expect(b).toEqual(a);

    // A newcomer sees the latest picture at once, without waiting for the next round.
    const c: Array<ScopeResult | null> = [];
    const leaveC = s.feed.subscribe((r) => c.push(r));
    expect(c.map((r) => r?.tc)).toEqual(['00:00:01:00']);

    leaveA();
    leaveB();
    leaveB();
    expect(s.feed.subscriberCount).toBe(1);
    expect(s.sent.filter((line) => line.startsWith('set') || line.startsWith('timer'))).toHaveLength(2);
    leaveC();
    expect(s.sent.slice(-2)).toEqual(['timer stopped', 'set false |']);
    expect([s.ticks.size, s.watchers.size]).toEqual([0, 0]);
  });

  it('skips rounds while a reply is out and drops a reply that comes after the stop', async () => {
    const s = scriptedFeed();
    const got: Array<ScopeResult | null> = [];
    const leave = s.feed.subscribe((r) => got.push(r));
    s.tick();
    s.tick();
    s.tick();
    expect(s.sent.filter((line) => line === 'get')).toHaveLength(1);
    await s.reply(null);
    expect(got).toEqual([null]);

    s.tick();
    leave();
    await s.reply({ ok: true, level: 0.3 });
    expect(got).toEqual([null]);

    // A new run starts clean: no stale picture for its first subscriber.
    const fresh: Array<ScopeResult | null> = [];
    s.feed.subscribe((r) => fresh.push(r));
    expect(fresh).toEqual([]);
  });

  it('sends the input again when the LTC input or channel changes', () => {
    const s = scriptedFeed();
    const leave = s.feed.subscribe(() => {});
    s.changeInput({ device: 'USB Audio', channel: 'Input channel 2' });
    expect(s.sent).toContain('set true USB Audio|Input channel 2');
    leave();
    expect(s.watchers.size).toBe(0);
  });

  it('keeps feeding the others when one subscriber throws', async () => {
    const s = scriptedFeed();
    const got: Array<ScopeResult | null> = [];
    const errors = console.error;
    console.error = () => {};
    try {
      s.feed.subscribe(() => {
        throw new Error('broken view');
      });
      s.feed.subscribe((r) => got.push(r));
      s.tick();
      await s.reply({ ok: true, level: 0.2 });
    } finally {
      console.error = errors;
    }
    expect(got).toHaveLength(1);
  });
});
