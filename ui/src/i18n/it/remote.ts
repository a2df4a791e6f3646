// The Web Remote panel.
import type { FullTable } from '../types';

const remote: FullTable<'remote'> = {
  title: 'Telecomando web (iPad / iPhone)',
  qrAlt: 'Codice QR dell’indirizzo del telecomando web',
  serverRunning: 'Server in funzione',
  serverStopped: 'Server fermo',
  stop: 'Ferma',
  starting: 'Avvio…',
  startServer: 'Avvia server',
  rescanTitle: 'Cerca di nuovo gli indirizzi di rete di questo computer',
  portLabel: 'PORTA',
  portTitle:
    'La porta del server del telecomando web (1–65535); cambiala se la usa un altro programma',
  scanToOpen: 'Inquadra per aprire',
  copy: 'Copia',
  copied: 'Copiato!',
  review: 'sola visualizzazione',
  logStarted: 'Telecomando web avviato: {url}',
  logFailed: 'Impossibile avviare il telecomando web: {error}',
  logStopped: 'Telecomando web fermato',
  logStopFailed: 'Impossibile fermare il telecomando web: {error}',
  startFailedTitle: 'Impossibile avviare il telecomando web',
  startFailedMsg:
    '{error}\n\nLa porta {port} potrebbe essere usata da un’altra applicazione. Cambia la PORTA e premi di nuovo Avvia server.',
  helpEasiest:
    '**Il modo più semplice:** collega l’iPad o l’iPhone allo stesso Wi-Fi o alla stessa rete di questo computer e inquadra il codice QR con la sua fotocamera.',
  helpOtherDevices:
    '**Altri dispositivi:** apri l’indirizzo mostrato sopra in un browser qualsiasi sulla stessa rete (porta {port}).',
  helpUsb:
    '**Senza rete:** collega un iPhone o un iPad con un cavo USB e attiva il suo Hotspot personale; qui compare un nuovo indirizzo.',
  kindEthernet: 'Ethernet / LAN',
  kindWifi: 'Wi-Fi',
  kindHotspot: 'Hotspot iPhone',
  kindIphone: 'USB iPhone / iPad',
  kindUsb: 'Cavo USB',
  kindBridge: 'Bridge Thunderbolt / Condivisione Internet',
  kindDirect: 'Cavo diretto (senza router)',
  kindLan: 'Rete',
  recommended: 'inquadra questo',
  sameNetwork: 'il dispositivo deve essere su **{subnet}**',
  qrEnlarge: 'Clic per ingrandire',
  close: 'Chiudi',
  devicesTitle: 'Dispositivi connessi',
  devicesNone: 'Nessun dispositivo ha ancora aperto il telecomando web.',
  hintSameNetwork: 'Il dispositivo deve essere sulla stessa rete di questo computer ({subnet}).',
  hintIsolation:
    'Le reti Wi-Fi per ospiti e pubbliche spesso tengono separati i dispositivi (isolamento dei client): usa un’altra rete o l’hotspot dell’iPhone.',
  hintFirewall:
    'Un firewall su questo computer potrebbe bloccare il server: vedi lo stato del firewall qui sopra.',
  devIphone: 'iPhone',
  devIpad: 'iPad',
  devAndroid: 'Android',
  devWindows: 'PC Windows',
  devMac: 'Mac / iPad',
  devLinux: 'Linux',
  devOther: 'Browser',
  agoNow: 'proprio ora',
  agoSec: '{n} s fa',
  agoMin: '{n} min fa',
  fwOn: 'Firewall attivo',
  fwBlockAll:
    'Il firewall blocca tutte le connessioni in entrata: nessun dispositivo può raggiungere il telecomando web.',
  fwBlocked: 'Il firewall blocca Orvalis: i dispositivi non possono raggiungere il telecomando web.',
  fwAllowed: 'Il firewall consente Orvalis.',
  fwAllow: 'Consenti Orvalis',
  fwAllowing: 'Autorizzazione di Orvalis nel firewall…',
  fwDone: 'Fatto: ora il firewall consente Orvalis.',
  fwCanceled: 'Annullato: il firewall non è stato modificato.',
  fwFailed: 'Impossibile modificare il firewall: {error}',
  helpWindows:
    '**Resolume su un PC Windows** non risponde? Apri **{url}** su quel PC per i passaggi del firewall.',
};
export default remote;
