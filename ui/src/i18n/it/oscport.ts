// Checks of the OSC ports against Resolume's own OSC preferences.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ La porta **{port}** è l’OSC In di Orvalis STESSO — ciò che esce qui torna a questa app e **non raggiunge mai Resolume**.',
  inIsRes:
    '✖ Orvalis **ascolta sulla porta {port}** — proprio la porta su cui Resolume {product} riceve i comandi. Due app su una sola porta: i cue potrebbero non raggiungere Resolume e le sue risposte potrebbero non raggiungere l’app.',
  outNotRes:
    'Resolume {product} su questo computer riceve OSC sulla porta **{res}** — questa uscita invia a **{port}**: a Resolume non arriva.',
  resInOff:
    'L’OSC Input di Resolume {product} è **SPENTO** — attivalo in Resolume ▸ Preferences ▸ OSC.',
  backWrong:
    'Resolume risponde alla porta **{back}**, Orvalis ascolta sulla **{inPort}** → Verifica, l’apprendimento di una clip con AUTO TRIGGER e SMPTE Input non ricevono nulla.',
  backAlso:
    '✓ Resolume risponde alla porta **{back}** — Orvalis ascolta anche lì, automaticamente (Verifica, l’apprendimento di una clip con AUTO TRIGGER e SMPTE Input ricevono tutto). L’OSC In **{inPort}** resta com’è.',
  backAway:
    'Resolume risponde a **{host}:{back}** (un altro computer) — questo non riceve nulla (Verifica, AUTO TRIGGER, SMPTE Input).',
  resOutOff:
    'L’OSC Output di Resolume è disattivato: i cue vengono comunque riprodotti. Per Verifica, l’apprendimento di una clip con AUTO TRIGGER e SMPTE Input: attiva l’OSC Output verso 127.0.0.1 porta **{inPort}**.',
  ok: '✓ Resolume {product} su questo computer: riceve i comandi sulla porta **{res}**, risponde a **{back}** — tutto corrisponde.',
  selfIn:
    '✖ L’OSC In **{port}** è la porta dell’uscita **{name}** (stesso computer) — i comandi di quell’uscita tornano a questa app.',
  useOut: 'Invia alla porta {port}',
  useIn: 'Ascolta sulla porta {port}',
};
export default oscport;
