// What the operator is told while the back end's reader cannot read the LTC input asked for
// (it is away: unplugged, or gone from the sound server for a moment) and reads another one, or
// none, until it is back.

import { t } from '../i18n';

export interface InputAway {
  /** The input asked for. */
  requested: string;
  /** The input read meanwhile; empty when none is. */
  device: string;
  /** None is read because the only other input carries the songs' own output. */
  ownOutput: boolean;
}

/** The dialog's reader line and the log. */
export function inputAwayText(away: InputAway): string {
  if (away.device) return t('ltc.inputAway', { requested: away.requested, device: away.device });
  if (away.ownOutput) return t('ltc.inputAwayOwnOutput', { requested: away.requested });
  return t('ltc.inputAwayNothing', { requested: away.requested });
}

/** The counters bar's short form. */
export function inputAwayNote(away: InputAway): string {
  if (away.device) return t('counters.ltcInputAway', { requested: away.requested, device: away.device });
  return t('counters.ltcInputAwayNothing', { requested: away.requested });
}
