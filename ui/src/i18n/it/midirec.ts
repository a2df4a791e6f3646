// MIDI and OSC recording (the REC bar) and the companion links.
import type { FullTable } from '../types';

const midirec: FullTable<'midirec'> = {
  hint: 'MIDI REC: armalo e suona il tuo controller mentre lo show è in corso; ogni pressione diventa una clip di cue sulle tracce REC',
  armHint:
    'Arma la registrazione: le pressioni del controller MIDI e di Resolume vengono registrate mentre lo show è in corso',
  on: 'ACCESO',
  off: 'SPENTO',
  noMidi: 'Nessun ingresso MIDI aperto',
  oscHint: 'Registra anche ciò che Resolume segnala (clip lanciate con il mouse o con le sue scorciatoie)',
  fire: 'LANCIA',
  fireHint: 'Invia anche i cue registrati durante la registrazione, così Resolume reagisce subito',
  addLane: '+ R',
  waiting: 'in attesa della prima pressione…',
  notRunning: 'Lo show non è in corso — le pressioni vengono registrate alla testina',
  idleHint: 'Premi ● REC, avvia lo show e suona il tuo controller',
  logArmed: 'MIDI REC armato — le pressioni vengono registrate mentre lo show è in corso',
  logDone: 'MIDI REC spento — {n, plural, one {# clip di cue registrata} other {# clip di cue registrate}} (Ctrl+Z rimuove l’intera registrazione)',
  logIdle: 'MIDI REC: nulla registrato',
  logLearned: 'MIDI REC: {key} = {address} (appreso da Resolume)',
  inspMidi: 'Tasto MIDI: {key}',
  inspClear: 'Scollega',
  busy: 'In uso da un altro programma: {ports}',
  padAuto: 'Auto',
  padHint:
    'Come vengono registrati i pad: Auto decide in base a come reagisce Resolume, oppure sempre Trigger, oppure sempre Piano',
  logPiano: 'MIDI REC: {key} tenuto premuto → cue Piano (pressione all’inizio, rilascio alla fine)',
  logFollower:
    'MIDI REC: questa macchina segue {name} (backup) — registra sulla macchina principale; il suo show (con le nuove clip) arriva qui da solo',
  follower: 'Questa macchina segue {name} (backup): registra sulla macchina principale',
  logAdopted: 'MIDI REC: {key} lancia il cue esistente “{name}”',
  logStatePiano: '{key}: Resolume ferma la clip quando il pad viene rilasciato → Piano',
  logStateTrigger: '{key}: la clip continua quando il pad viene rilasciato → Trigger',
  followBtn: 'SMPTE Input',
  followHint:
    'Le clip registrate seguono il tempo dello show in Resolume (SMPTE Input) dove l’indirizzo lo consente',
  bpmHint: 'I pad premuti in OrvBPM vengono registrati come pressioni MIDI mentre MIDI REC è armato.',
  logCompFlash:
    'MIDI REC {key}: Resolume ha attivato anche {slot} (stesso livello) ma ha mostrato la clip del pad — non registrato',
  logMap: 'Mappa MIDI {app} “{preset}” letta — {n} tasti / manopole mappati: una pressione registra ogni destinazione',
  mapTip: 'Mappa MIDI {app} “{preset}”: {n} tasti / manopole mappati',
  mapChip: 'MAPPA',
  replace: 'Sostituisci',
  overdub: 'Sovraincidi',
  replaceHint:
    'Sostituisci: registrando di nuovo un cue si sostituiscono le sue vecchie clip da quel punto. Sovraincidi: le vecchie clip restano.',
  clean: 'Pulisci doppioni',
  cleanHint: 'Rimuovi le clip registrate due volte e i cue registrati rimasti senza clip',
  cleanTitle: 'Pulisci doppioni',
  cleanNone: 'Niente da pulire: non è stata trovata nessuna clip doppia.',
  cleanAsk: '{n, plural, one {# clip è stata registrata} other {# clip sono state registrate}} due volte. Rimuovere i doppioni?',
  cleanGo: 'Rimuovi {n, plural, one {# doppione} other {# doppioni}}',
  cleanDone: 'Pulisci doppioni: rimosse le clip registrate due volte ({n}; Ctrl+Z le ripristina)',
  logReplace: 'REC ripetuto su {name}: le nuove pressioni sostituiscono le vecchie clip ({n})',
  cleanWrong: '{m, plural, one {# cue OrvBPM ha appreso un indirizzo sbagliato e riavrà il suo pad.} other {# cue OrvBPM hanno appreso un indirizzo sbagliato e riavranno il loro pad.}}',
  cleanFix: 'Correggi {m, plural, one {# cue} other {# cue}}',
  cleanWrongDone:
    'Pulisci doppioni: i cue OrvBPM appresi in modo sbagliato hanno riavuto il loro pad ({n}; Ctrl+Z li ripristina)',
  logParked:
    'REC con lo show fermo a {tc}: stesso livello — la pressione successiva sostituisce “{name}” (Resolume mostra 1 clip per livello)',
  cleanOrphans: '{k, plural, one {# cue MIDI REC è rimasto senza clip nella cartella e verrà rimosso.} other {# cue MIDI REC sono rimasti senza clip nella cartella e verranno rimossi.}}',
  cleanOrphansGo: 'Rimuovi {k, plural, one {# cue} other {# cue}}',
  cleanOrphansDone: 'Pulizia: rimossi dalla cartella i cue MIDI REC rimasti senza clip ({k}; Ctrl+Z per annullare)',
  logBpmNoOut:
    'OrvBPM · {name}: invia a {host}:{port} — Orvalis non ha un’uscita OSC lì, quindi il suo cue viene inviato alle uscite accese. Aggiungi un’uscita OSC {host}:{port} per riprodurlo lì.',
  padLightHint: 'Le luci dei cue vanno ai pad di Orv PadLight finché è collegato.',
  logPadRel: '{name}: una manopola infinita invia passi, non una posizione — non viene registrata',
};
export default midirec;
