// Checks of the OSC ports against Resolume's own OSC preferences, in German.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ Port **{port}** ist der EIGENE OSC-Eingang von Orvalis — was hier gesendet wird, kommt zu dieser App zurück und **erreicht Resolume nie**.',
  inIsRes:
    '✖ Orvalis **empfängt auf Port {port}** — genau dem Port, auf dem Resolume {product} Befehle annimmt. Zwei Apps auf einem Port: Die Cues erreichen Resolume womöglich nicht und seine Antworten nicht die App.',
  outNotRes:
    'Resolume {product} auf diesem Computer nimmt OSC auf Port **{res}** an — dieser Ausgang sendet an **{port}**: Resolume erhält davon nichts.',
  resInOff: 'Der OSC Input von Resolume {product} ist **AUS** — schalten Sie ihn in Resolume ▸ Preferences ▸ OSC ein.',
  backWrong:
    'Resolume antwortet an Port **{back}**, Orvalis empfängt auf **{inPort}** → „Testen“, das Anlernen eines Clips mit AUTO-TRIGGER und der SMPTE-Eingang erhalten nichts.',
  backAlso:
    '✓ Resolume antwortet an Port **{back}** — Orvalis empfängt von selbst auch dort („Testen“, das Anlernen eines Clips mit AUTO-TRIGGER und der SMPTE-Eingang erhalten alles). Der OSC-Eingang **{inPort}** bleibt, wie er ist.',
  backAway:
    'Resolume antwortet an **{host}:{back}** (ein anderer Computer) — dieser erhält nichts („Testen“, AUTO-TRIGGER, SMPTE-Eingang).',
  resOutOff:
    'Der OSC Output von Resolume ist aus: Cues werden trotzdem gesendet. Für „Testen“, das Anlernen eines Clips mit AUTO-TRIGGER und den SMPTE-Eingang: OSC Output an 127.0.0.1 Port **{inPort}** einschalten.',
  ok: '✓ Resolume {product} auf diesem Computer: nimmt Befehle auf Port **{res}** an, antwortet an **{back}** — alles passt.',
  selfIn:
    '✖ Der OSC-Eingang **{port}** ist der Port des Ausgangs **{name}** (gleicher Computer) — dessen Befehle kommen zu dieser App zurück.',
  useOut: 'An Port {port} senden',
  useIn: 'Auf Port {port} empfangen',
};
export default oscport;
