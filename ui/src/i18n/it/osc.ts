// The Address OSC panel: the OSC Outs, their link test and the search for Resolume.
import type { FullTable } from '../types';

const osc: FullTable<'osc'> = {
  title: 'Indirizzo OSC',
  add: 'Aggiungi',
  instanceName: 'Nome istanza',
  on: '● ACCESA',
  connect: 'Connetti',
  remove: 'Rimuovi questa uscita OSC',
  host: 'Host / IP',
  port: 'Porta',
  helpSameMachine: '**Resolume su questo computer:** Host = {ip}, Porta = l’Incoming Port di Resolume.',
  helpTwoMachines: '**Resolume su un altro computer** (entrambi sulla stessa rete):',
  helpStep1:
    '1. Sul computer di Resolume: Preferences ▸ OSC ▸ OSC Input ON, e annota la sua Incoming Port.',
  helpStep2: '2. Qui: Host = l’indirizzo IP di quel computer, Porta = la sua Incoming Port.',
  helpStep3: '3. Premi **Connetti**, poi **Verifica** per controllare il collegamento.',
  helpNote:
    'Per Verifica, Scegli da OSC e SMPTE Input, Resolume deve anche rimandare il suo OSC Output a questo computer.',
  hostPlaceholder: '127.0.0.1 o 192.168.1.20',
  needHost: 'Digita l’indirizzo IP del computer su cui gira Resolume.',
  hostInvalid: 'Indirizzo IP non valido — scrivilo come 192.168.1.20.',
  subnetWarn:
    '{host} non è su una rete di questo computer (questo computer: {ips}). Controlla l’indirizzo e il cavo / Wi-Fi.',
  test: 'Verifica',
  testTitle: 'Invia un messaggio di prova e attendi la risposta di Resolume',
  testing: 'Verifica del collegamento…',
  resultError: '✖ Impossibile inviare: {error}',
  resultEcho: '✓ Resolume ha risposto — il collegamento funziona in entrambe le direzioni.',
  resultNoEcho: 'Inviato a {target}, ma Resolume non ha risposto. Controlla:',
  checkInput: 'Resolume ▸ Preferences ▸ OSC: **OSC Input ON** con Incoming Port **{port}**.',
  checkOutgoing:
    'Resolume ▸ Preferences ▸ OSC: **OSC Output ON** verso **{ip}** porta **{inPort}** (necessario per la risposta).',
  errHostUnreachableMac:
    'Il computer non è raggiungibile. Su un Mac, consenti Orvalis in Impostazioni di Sistema ▸ Privacy e sicurezza ▸ Rete locale.',
  errHostUnreachable:
    'Il computer non è raggiungibile: controlla l’indirizzo IP, il cavo / Wi-Fi e che sia acceso.',
  errNetworkUnreachable: 'Nessuna rete porta a {host} da questo computer: controlla il cavo / Wi-Fi.',
  errPermission: 'Il sistema ha rifiutato l’invio: un firewall o un’impostazione di sicurezza blocca Orvalis.',
  errResolve: 'Impossibile trovare il nome {host} — digita invece l’indirizzo IP.',
  errOther: 'Controlla l’indirizzo e la rete.',
  stats: '{n, plural, one {# messaggio inviato} other {# messaggi inviati}}',
  statsNone: 'Ancora nulla inviato',
  statsErr: ' · {n, plural, one {# errore} other {# errori}}',
  resultSelf:
    '✖ La porta {port} è l’OSC In di Orvalis stesso: la prova è tornata a questa app, non da Resolume.',
  resultNoEchoLocal: 'Inviato a {target} su questo computer, ma Resolume non ha risposto. Controlla:',
  resultReached:
    'Il computer all’indirizzo {host} è raggiungibile, ma Resolume non ha risposto da {target}. Controlla:',
  resultNoHost:
    '✖ Nessun computer risponde a {host} su questa rete (questo computer: {ips}). Controlla l’indirizzo IP e il cavo / Wi-Fi.',
  checkFirewallWin:
    'Il firewall di Windows potrebbe bloccare Resolume: sul PC di Resolume apri **{url}** e segui i passaggi.',
  checkFirewallWinOff:
    'Il firewall di Windows potrebbe bloccare Resolume: avvia il telecomando web, poi apri **{url}** sul PC di Resolume.',
  checkMonitor: 'Resolume ▸ Preferences ▸ OSC ▸ **Monitor** mostra se il messaggio di prova arriva.',
  helpShort: 'Stesso computer: 127.0.0.1 · altro computer: l’IP di Resolume. Porta = l’Incoming Port di Resolume.',
  find: 'Trova Resolume',
  finding: 'Ricerca…',
  findTitle: 'Cerca Resolume su questo computer e sulla rete locale',
  foundAt: 'Resolume trovato su {host} : {port} — campi compilati',
  notFound: 'Resolume non trovato. Il suo OSC Output è attivo e invia a {ip} porta {inPort}?',
  seenResolume:
    'Resolume sta inviando OSC da **{ip}**, ma nessuna uscita invia a quell’indirizzo — {name} invia altrove.',
  useIp: 'Usa {ip}',
};
export default osc;
