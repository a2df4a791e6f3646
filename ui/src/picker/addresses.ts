// Which incoming OSC addresses the picker lists and which ones auto-assign may give a cue.
// Resolume echoes every control the user touches, but also streams things nobody touched
// (clip positions, names, connected states, the "selected" aliases of whatever is selected):
// those are never offered.

import { oscArgNumber } from '../model/cleaners';

const PICKER_ROOTS = ['/composition', '/smptecontroller', '/audiodevicemanager'];

/** Reports of state, not controls a user touches. */
function isStateReport(lower: string): boolean {
  return lower.endsWith('/name') || lower.endsWith('/connected') || lower.includes('/composition/selected');
}

/** Whether the picker lists an address at all (before its background window is considered). */
export function pickerHears(address: string): boolean {
  const lower = address.toLowerCase();
  if (!PICKER_ROOTS.some((root) => lower.startsWith(root))) return false;
  return !isStateReport(lower) && !lower.endsWith('/transport/position');
}

/** Whether auto-assign looks at an address (a composition control that is not a report). */
export function autoAssignHears(address: string): boolean {
  const lower = address.toLowerCase();
  return lower.startsWith('/composition') && !isStateReport(lower);
}

const CLICK_ADDRESSES: readonly RegExp[] = [
  /^\/composition\/columns\/\d+\/connect$/,
  /^\/composition\/layers\/\d+\/clips\/\d+\/connect$/,
  /^\/composition\/decks\/\d+\/select$/,
  /^\/composition\/groups\/\d+\/columns\/\d+\/connect$/,
];

/** A click on a column, clip, deck or group column: what a trigger or hold cue is given. */
export function isClickAddress(address: string): boolean {
  const lower = address.toLowerCase();
  return CLICK_ADDRESSES.some((pattern) => pattern.test(lower));
}

/** Whether a message is the release of a click: its first argument is 0 (no argument is a press). */
export function isRelease(args: readonly unknown[]): boolean {
  return args.length > 0 && oscArgNumber(args[0]) === 0;
}

/** The first argument as a number, or null when it carries none. */
export function firstNumber(args: readonly unknown[]): number | null {
  if (args.length === 0) return null;
  const n = oscArgNumber(args[0]);
  return Number.isFinite(n) ? n : null;
}
