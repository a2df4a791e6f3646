// Application messages, panel names and divider tooltips of the main window.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: 'L’interfaccia è stata riavviata',
  uiRestartedMessage:
    'L’interfaccia è stata ricaricata. Lo show, incluse le modifiche non salvate, è stato ripristinato.',
  uiRestartedMessageMissing:
    'L’interfaccia è stata ricaricata e lo show è stato ripristinato, ma {n, plural, one {# brano non ha} other {# brani non hanno}} dati audio. {n, plural, one {Aggiungilo} other {Aggiungili}} di nuovo dalla libreria musicale.',
  oscInListening: 'OSC IN in ascolto su UDP {port}',
  oscInError: 'Errore OSC IN: {error}',
  oscInFailedTitle: 'Impossibile aprire la porta OSC IN',
  oscInFailedMessage:
    'Impossibile aprire la porta UDP {port} per l’OSC in ingresso:\n{error}\n\nForse è usata da un altro programma. Scegli un’altra porta in {menu}.',
  remoteCueFallback: 'cue',
  remoteClipFallback: 'clip',
  resizeCueListMusic: 'Trascina per ridimensionare l’elenco cue e la libreria musicale',
  resizeLeft: 'Trascina per ridimensionare la colonna sinistra',
  resizeTimelineInspector: 'Trascina per ridimensionare la timeline e l’ispettore',
  resizeRight: 'Trascina per ridimensionare la colonna destra',
  resizeDock: 'Trascina per ridimensionare l’area inferiore',
  panelTitleBar: 'Barra del titolo',
  panelToolbar: 'Barra degli strumenti',
  panelCueList: 'Elenco cue',
  panelMusicLibrary: 'Libreria musicale',
  panelCounters: 'Contatori',
  panelTimeline: 'Timeline',
  panelCueInspector: 'Ispettore cue',
  panelAddressOsc: 'Indirizzo OSC',
  panelWebRemote: 'Telecomando web',
  panelMonitorDock: 'Area monitor',
  panelLtcSettings: 'Impostazioni LTC',
  panelInterfaceColor: 'Colore dell’interfaccia',
  panelMenu: 'Menu',
  panelDialogs: 'Finestre di dialogo',
  autosaveRestored: 'Ripristinata l’ultima sessione: {name}',
  autosaveSetAsideTitle: 'Avviato con uno show vuoto',
  autosaveSetAsideMessage:
    'Gli ultimi avvii non sono andati a buon fine, quindi lo show salvato automaticamente è stato messo da parte e Orvalis è partito con uno show vuoto.\n\nI file messi da parte si trovano in:\n{dir}',
  reopenFailedTitle: 'Impossibile leggere il file dello show',
  reopenFailedRestoredMessage:
    'Il file dell’ultimo show, {path}, non può essere letto:\n{error}\n\nLo show è stato ripristinato dal salvataggio automatico e non è salvato: salvalo per conservarlo.',
  reopenFailedMessage:
    'Il file dell’ultimo show, {path}, non può essere letto:\n{error}\n\nOrvalis è partito con uno show nuovo.',
};
export default app;
