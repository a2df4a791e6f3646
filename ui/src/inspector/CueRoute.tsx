// Where a cue's OSC goes: its targets by output name, or that it goes nowhere, and the outputs
// a cue meant for every output still misses because they are not connected.

import { useT } from '../i18n';
import type { Cue } from '../model/types';
import { useStore } from '../store/useStore';
import { routeLines } from './logic';

export function CueRoute({ cue }: { cue: Cue }) {
  const t = useT();
  const outs = useStore((state) => state.resolumeInstances);
  const targets = useStore((state) => state._oscTargets);
  const lines = routeLines(cue, targets(cue), outs);
  const panel = t('osc.title');
  return (
    <div className="insp-route" data-testid="cue-route">
      {lines.to.length > 0 ? (
        <div className="insp-route-to">{t('inspector.routeTo', { list: lines.to.join(', ') })}</div>
      ) : (
        <div className="insp-route-none">{t('inspector.routeNone', { panel })}</div>
      )}
      {lines.off.length > 0 && (
        <div className="insp-route-off">{t('inspector.routeOff', { panel, list: lines.off.join(', ') })}</div>
      )}
    </div>
  );
}
