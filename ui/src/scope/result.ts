// One picture of the LTC input as the back end's scope_get describes it, read defensively from
// the reply, and the one-line status the scopes show under or beside it.

import type { Translate } from '../i18n';

export interface ScopeResult {
  ok: boolean;
  /** Peak of the shown window, 0..1. */
  level: number;
  /** One [min, max] pair per column, each in -1..1. */
  wave: ReadonlyArray<readonly [number, number]>;
  /** Signal transitions per second. */
  edges: number;
  looksLtc: boolean;
  /** Time text of the last decoded frame, while it is fresh. */
  tc: string | null;
  device: string;
  error: string | null;
}

/** Below this peak an input counts as silent. */
export const SIGNAL_LEVEL = 0.01;

const finite = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

function column(value: unknown): readonly [number, number] | null {
  if (!Array.isArray(value) || value.length < 2) return null;
  return [finite(value[0]), finite(value[1])];
}

/** The reply as a result; anything that is not an object (no back end, a failure) gives null. */
export function readScopeResult(reply: unknown): ScopeResult | null {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) return null;
  const raw = reply as Record<string, unknown>;
  const wave = Array.isArray(raw.wave)
    ? raw.wave.map(column).filter((pair): pair is readonly [number, number] => pair !== null)
    : [];
  return {
    ok: raw.ok === true,
    level: finite(raw.level),
    wave,
    edges: finite(raw.edges),
    looksLtc: raw.looksLtc === true,
    tc: textOrNull(raw.tc),
    device: typeof raw.device === 'string' ? raw.device : '',
    error: textOrNull(raw.error),
  };
}

/** True when the input carries sound worth showing as such. */
export function hasSignal(result: ScopeResult | null): boolean {
  return result !== null && (result.looksLtc || (result.ok && result.level > SIGNAL_LEVEL));
}

/** The status line of a result (null: no result yet, or no back end). */
export function scopeStatus(result: ScopeResult | null, t: Translate): string {
  if (result === null) return t('scope.none');
  if (result.error !== null) {
    return /no audio input device/i.test(result.error)
      ? t('ltcDelay.errNoDevice')
      : `${t('ltcDelay.errNoAudio')} (${result.error})`;
  }
  const device = result.device ? `${result.device} · ` : '';
  const level = t('scope.level', { pct: Math.round(result.level * 100) });
  let verdict: string;
  if (result.looksLtc) verdict = result.tc ? `${t('scope.ltcFound')} ${result.tc}` : t('scope.ltcFound');
  else if (result.ok && result.level > SIGNAL_LEVEL) verdict = t('scope.noLtc');
  else verdict = t('scope.none');
  return `${device}${level} · ${verdict}`;
}
