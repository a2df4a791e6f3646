// The "Clean duplicates" dialog of the REC bar: it counts first and changes the show only when
// the operator confirms; with nothing to clean it only says so.

import { t } from '../i18n';
import { showDialog } from '../dialogs/queue';

/** The counts the dialog asks about and the clean-up it runs. */
export interface CleanSteps {
  /** Clips recorded twice. */
  dupes(): number;
  /** Companion cues that learned a wrong address. */
  wrongBpm(): number;
  /** Recording cues left without clips. */
  orphans(): number;
  /** Runs the clean-up as one undo step. */
  clean(): void;
}

/** Asks and cleans; resolves true when the clean-up ran. */
export async function runCleanDialog(steps: CleanSteps): Promise<boolean> {
  const n = steps.dupes();
  const m = steps.wrongBpm();
  const k = steps.orphans();
  if (n === 0 && m === 0 && k === 0) {
    await showDialog({ kind: 'info', title: t('midirec.cleanTitle'), message: t('midirec.cleanNone') });
    return false;
  }
  const parts: string[] = [];
  if (n > 0) parts.push(t('midirec.cleanAsk', { n }));
  if (m > 0) parts.push(t('midirec.cleanWrong', { m }));
  if (k > 0) parts.push(t('midirec.cleanOrphans', { k }));
  const go = n > 0 ? t('midirec.cleanGo', { n }) : m > 0 ? t('midirec.cleanFix', { m }) : t('midirec.cleanOrphansGo', { k });
  const answer = await showDialog({
    kind: 'warn',
    title: t('midirec.cleanTitle'),
    message: parts.join('\n\n'),
    buttons: [
      { id: 'yes', label: go, primary: true },
      { id: 'cancel', label: t('dialogs.cancel') },
    ],
  });
  if (answer !== 'yes') return false;
  steps.clean();
  return true;
}
