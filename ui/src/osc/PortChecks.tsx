// The OSC port check lists: one per OSC Out on this computer, and one for the program's OSC In
// (shown by the LTC settings). Each item is drawn by the inspector's port check line, which
// also applies its fix.

import { useShallow } from 'zustand/react/shallow';
import { PortCheckItem } from '../inspector/PortCheckItem';
import type { OscOut } from '../model/types';
import { isThisComputer, normalizeHost, programInPort, useOscNet } from '../oscnet/oscNet';
import { inputPortChecks, outputPortChecks } from '../oscnet/portChecks';
import { useStore } from '../store/useStore';

const useNetwork = () =>
  useOscNet(
    useShallow((s) => ({ resolume: s.resolume, localIps: s.localIps, alsoIn: s.alsoIn, inBound: s.inBound })),
  );

/** The checks of one OSC Out (nothing unless it sends to this computer). */
export function OutputPortChecks({ out }: { out: OscOut }) {
  const network = useNetwork();
  const inPort = useStore((s) => programInPort(s));
  const items = outputPortChecks({
    out,
    local: isThisComputer(normalizeHost(out.host).host, network.localIps),
    inPort,
    boundIn: network.inBound,
    res: network.resolume,
    localIps: network.localIps,
    alsoIn: network.alsoIn,
  });
  if (items.length === 0) return null;
  return (
    <div className="insp-portchecks" data-testid="oscport">
      {items.map((item) => (
        <PortCheckItem key={item.code} item={item} outId={out.id} />
      ))}
    </div>
  );
}

/** The checks of the program's OSC In on `inPort` (the LTC settings pass the port being edited). */
export function InputPortChecks({ inPort }: { inPort: number }) {
  const network = useNetwork();
  const outs = useStore((s) => s.resolumeInstances);
  const items = inputPortChecks({
    inPort,
    boundIn: network.inBound,
    res: network.resolume,
    outs,
    localIps: network.localIps,
    alsoIn: network.alsoIn,
  });
  if (items.length === 0) return null;
  return (
    <div className="insp-portchecks" data-testid="oscport-in">
      {items.map((item) => (
        <PortCheckItem key={item.code} item={item} outId={null} />
      ))}
    </div>
  );
}
