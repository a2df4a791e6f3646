// The port checks that keep Resolume's answers from reaching the program, for the OSC Out a cue
// most likely goes through (the connected one, else the first).

import { useShallow } from 'zustand/react/shallow';
import { useOscNet } from '../oscnet/oscNet';
import { receivePortChecks } from '../oscnet/portChecks';
import { useStore } from '../store/useStore';
import { PortCheckItem } from './PortCheckItem';

export function ReceiveChecks() {
  const state = useStore(
    useShallow((s) => ({ resolumeInstances: s.resolumeInstances, oscInputs: s.oscInputs, ltc: s.ltc })),
  );
  const network = useOscNet(
    useShallow((s) => ({ resolume: s.resolume, localIps: s.localIps, alsoIn: s.alsoIn, inBound: s.inBound })),
  );
  const items = receivePortChecks(state, network);
  if (items.length === 0) return null;
  const out = state.resolumeInstances.find((candidate) => candidate.connected) ?? state.resolumeInstances[0];
  return (
    <div className="insp-portchecks" data-testid="oscport-recv">
      {items.map((item) => (
        <PortCheckItem key={item.code} item={item} outId={out?.id ?? null} />
      ))}
    </div>
  );
}
