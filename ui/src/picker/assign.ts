// The argument a picked address is given, from the value last heard for it. Resolume reports
// its parameters as 0..1; a cue keeps values in the address's own unit (a scale of 0.1 is
// 100 %), so reported values are converted back before they are stored.

import { fromNormalized, oscAddressSpec } from '../catalogue';
import type { OscArg } from '../model/types';

/** Triggers: whatever value was heard, the cue sends a press. */
const ALWAYS_PRESS = ['/connect', '/select', '/clear', '/connectspecificclip', '/connectspecificcolumn'];

export interface PickedValue {
  args: OscArg[];
  /** The value as the log shows it. */
  value: number;
  /** The display unit of a float address ("" for others). */
  unit: string;
  /** A float address: the cue's curves take the value. */
  float: boolean;
}

function round4(n: number): number {
  return Math.round(n * 10000) / 10000;
}

function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** The argument list for address picked with the value last heard (null or absent: none heard). */
export function pickedValue(address: string, heard: number | null | undefined): PickedValue {
  const spec = oscAddressSpec(address).value;
  if (spec?.kind === 'float') {
    const def = isNumber(spec.def) ? spec.def : (spec.min ?? 0);
    let value = !isNumber(heard) ? def : spec.norm ? fromNormalized(spec, heard) : heard;
    value = Math.min(spec.max ?? Infinity, Math.max(spec.min ?? -Infinity, value));
    value = round4(value);
    return { args: [{ type: 'float', value }], value, unit: spec.unit ?? '', float: true };
  }
  if (spec?.kind === 'int') {
    const lower = address.toLowerCase();
    let value: number;
    if (ALWAYS_PRESS.some((end) => lower.endsWith(end))) value = 1;
    else if (!isNumber(heard)) value = isNumber(spec.def) ? spec.def : 1;
    else value = Math.round(heard);
    return { args: [{ type: 'int', value }], value, unit: '', float: false };
  }
  if (isNumber(heard)) return { args: [{ type: 'float', value: heard }], value: heard, unit: '', float: false };
  return { args: [{ type: 'int', value: 1 }], value: 1, unit: '', float: false };
}
