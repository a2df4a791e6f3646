// Resolume heard sending OSC from an address no OSC Out sends to: usually the outputs point at
// the wrong computer. One click points the likeliest output at it and tests the link.

import { useEffect, useState } from 'react';
import { bridge } from '../bridge';
import { RichText, useT } from '../i18n';
import type { OscOut } from '../model/types';
import { isThisComputer, normalizeHost, oscNet, unmatchedResolume, useOscNet } from '../oscnet/oscNet';
import { useStore } from '../store/useStore';
import { routeAddresses, routeOf } from './status';

/** The pause between pointing an output at Resolume and testing it. */
const TEST_AFTER_USE_MS = 50;

export function UnmatchedResolume({ outputs }: { outputs: readonly OscOut[] }) {
  const t = useT();
  const sources = useOscNet((s) => s.sources);
  const [ips, setIps] = useState<string[]>([]);

  // This computer's addresses, asked once: Resolume on this computer is reached at 127.0.0.1.
  useEffect(() => {
    let current = true;
    void bridge.oscRouteCheck('127.0.0.1').then(
      (reply) => {
        if (current) setIps(routeAddresses(routeOf(reply)).ips);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);

  const unmatched = unmatchedResolume(sources, outputs, ips);
  if (unmatched.length === 0 || outputs.length === 0) return null;
  const resolumeIps = new Set(sources.filter((source) => source.resolume).map((source) => source.ip));
  const chosen = outputs.find((out) => !resolumeIps.has(normalizeHost(out.host).host)) ?? outputs[0];

  const use = (ip: string) => {
    useStore.getState().updateResolume(chosen.id, { host: ip });
    oscNet.clearOscTest(chosen.id);
    setTimeout(() => void oscNet.testOscOut(chosen.id), TEST_AFTER_USE_MS);
  };

  return (
    <div className="osc-unmatched" data-testid="osc-unmatched">
      {unmatched.map((source) => {
        const ip = isThisComputer(source.ip, ips) ? '127.0.0.1' : source.ip;
        return (
          <div key={source.ip} className="osc-st warn">
            <RichText text={t('osc.seenResolume', { ip: source.ip, name: chosen.name })} />
            <button type="button" className="btn sm" data-testid="osc-use-ip" onClick={() => use(ip)}>
              {t('osc.useIp', { ip })}
            </button>
          </div>
        );
      })}
    </div>
  );
}
