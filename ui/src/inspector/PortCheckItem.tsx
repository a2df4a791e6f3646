// One OSC port check: its text, marked by its level, and the button that applies its fix (point
// the OSC Out at another port, or listen on another port).

import { RichText, useT } from '../i18n';
import { oscNet } from '../oscnet/oscNet';
import type { PortCheckItem as PortCheck } from '../oscnet/portChecks';
import { useStore } from '../store/useStore';

export interface PortCheckItemProps {
  item: PortCheck;
  /** The OSC Out the checks are about; a fix of kind "out" sets its port. */
  outId: string | null;
}

/** Applies a check's fix: the output's port (its old Test result no longer applies), or the OSC In's. */
export function applyPortFix(item: PortCheck, outId: string | null): void {
  const fix = item.fix;
  if (!fix) return;
  const state = useStore.getState();
  if (fix.kind === 'out') {
    if (!outId) return;
    state.updateResolume(outId, { port: fix.port });
    oscNet.clearOscTest(outId);
    return;
  }
  // Without an OSC In of its own the program listens on the LTC settings' port.
  const first = state.oscInputs[0];
  if (first) state.updateOscInput(first.id, { port: fix.port });
  else state.updateLtc({ oscInputPort: fix.port });
}

export function PortCheckItem({ item, outId }: PortCheckItemProps) {
  const t = useT();
  const { code, level, fix, ...params } = item;
  return (
    <div className={`insp-portcheck level-${level}`} data-testid={`portcheck-${code}`}>
      <RichText text={t(`oscport.${code}`, params)} />
      {fix && (
        <button type="button" className="btn sm" data-testid={`portcheck-fix-${code}`} onClick={() => applyPortFix(item, outId)}>
          {t(fix.kind === 'out' ? 'oscport.useOut' : 'oscport.useIn', { port: fix.port })}
        </button>
      )}
    </div>
  );
}
