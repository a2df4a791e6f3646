// The status block under an OSC Out: the route check of its host (asked once the host has been
// left alone for a moment), the last Find and Test of its current target with the hints that
// explain a silent Resolume, and the send counters with the Find and Test buttons.

import { useEffect, useState } from 'react';
import { bridge } from '../bridge';
import { RichText, useT } from '../i18n';
import type { OscOut } from '../model/types';
import { isLoopback, normalizeHost, oscNet, programInPort, useOscNet } from '../oscnet/oscNet';
import { storedWebPort } from '../session/webPort';
import { useStore } from '../store/useStore';
import { outStatusLines, routeOf, statsLine, type RouteInfo } from './status';

/** The host has to stay unchanged this long before its route is checked. */
export const ROUTE_CHECK_DELAY_MS = 400;

const isMac = (): boolean => /mac/i.test(typeof navigator === 'undefined' ? '' : navigator.platform || '');

/** The route of a host, checked once the host settles; an answer for an older host is dropped. */
function useRoute(host: string): RouteInfo | null {
  const [route, setRoute] = useState<{ host: string; info: RouteInfo | null } | null>(null);
  const normal = normalizeHost(host);
  const wanted = normal.valid && !isLoopback(normal.host) ? normal.host : '';
  useEffect(() => {
    if (wanted === '') return;
    let current = true;
    const timer = setTimeout(() => {
      void bridge.oscRouteCheck(wanted).then(
        (reply) => {
          if (current) setRoute({ host: wanted, info: routeOf(reply) });
        },
        () => undefined,
      );
    }, ROUTE_CHECK_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [wanted]);
  return route && route.host === wanted && wanted !== '' ? route.info : null;
}

/** A Find result is shown for a minute: draw again when that minute is over. */
function useNow(until: number | null): number {
  const [, setTick] = useState(0);
  useEffect(() => {
    if (until === null) return;
    const wait = until - performance.now();
    if (wait <= 0) return;
    const timer = setTimeout(() => setTick((n) => n + 1), wait + 10);
    return () => clearTimeout(timer);
  }, [until]);
  return performance.now();
}

export function OscOutStatus({ out }: { out: OscOut }) {
  const t = useT();
  const normal = normalizeHost(out.host);
  const port = Number(out.port);
  const target = `${normal.host}:${port}`;
  const route = useRoute(out.host);
  const stats = useOscNet((s) => s.stats[target]);
  const test = useOscNet((s) => s.tests[out.id]);
  const find = useOscNet((s) => s.finds[out.id]);
  const testing = test?.state === 'testing';
  const inPort = useStore((s) => programInPort(s));
  const webRunning = useStore((s) => s.webRemoteRunning);
  const now = useNow(find ? find.at + 60_000 : null);

  const lines = outStatusLines({
    host: out.host,
    port,
    route,
    find,
    test,
    stats,
    inPort,
    webRunning,
    webPort: storedWebPort(),
    mac: isMac(),
    now,
  });
  const counters = statsLine(stats);
  const finding = find?.state === 'finding';

  return (
    <div className="osc-status" data-testid="osc-status" data-target={target}>
      {lines.map((line, i) => (
        <div
          key={`${line.key}-${i}`}
          className={`osc-st ${line.level === 'info' ? '' : line.level}${line.check ? ' osc-check' : ''}`.trim()}
          data-testid="osc-line"
          data-key={line.key}
        >
          <RichText text={t(line.key, line.params)} />
        </div>
      ))}
      <div className="osc-counters">
        <span className={counters.failing ? 'osc-st err' : 'osc-st'} data-testid="osc-stats">
          {counters.sent > 0 ? t('osc.stats', { n: counters.sent }) : t('osc.statsNone')}
          {counters.errors > 0 ? t('osc.statsErr', { n: counters.errors }) : ''}
        </span>
        <span className="spacer" />
        <button
          type="button"
          className="btn sm"
          data-testid="osc-find"
          title={t('osc.findTitle')}
          disabled={finding}
          onClick={() => void oscNet.findResolume(out.id)}
        >
          {finding ? t('osc.finding') : t('osc.find')}
        </button>
        <button
          type="button"
          className="btn sm"
          data-testid="osc-test"
          title={t('osc.testTitle')}
          disabled={!normal.valid || testing}
          onClick={() => void oscNet.testOscOut(out.id)}
        >
          {t('osc.test')}
        </button>
      </div>
    </div>
  );
}
