// Texts the back end shows itself (native dialogs and the firewall help page).
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: 'Salva progetto Orvalis con nome…',
  openTitle: 'Apri progetto Orvalis',
  projectFilter: 'Progetto Orvalis',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage:
    'L’interfaccia non risponde.\n\nUscire subito dall’applicazione? (le modifiche non salvate andranno perse)',
  quitNow: 'Esci',
  cancel: 'Annulla',
  winTitle: 'Resolume su questo PC Windows',
  winReached: '✓ Questo computer ha raggiunto Orvalis tramite la rete.',
  winYourIp:
    'IP di questo computer: **{ip}** — in Orvalis ▸ INDIRIZZO OSC ▸ Host inserisci esattamente questo IP.',
  winOpenOnPc:
    'Questa pagina è pensata per il PC Windows su cui gira Resolume: su quel PC apri http://{mac}/win in un browser.',
  winStep1:
    'Scarica ed esegui l’assistente firewall. Windows chiede l’autorizzazione di amministratore; se compare SmartScreen: **Ulteriori informazioni ▸ Esegui comunque**.',
  winDownload: 'Scarica {name}',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC: **OSC Input ON**, **Incoming Port** = la porta impostata per questo PC in Orvalis.',
  winStep3:
    'Per Verifica / Scegli da OSC: **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing Port = {inPort}**.',
  winStep4:
    'In Orvalis premi **Verifica** su quell’uscita. Resolume ▸ Preferences ▸ OSC ▸ **Monitor** mostra ogni messaggio che arriva.',
  winWhat:
    'L’assistente imposta la rete come Privata, lascia passare Resolume (Arena / Avenue) attraverso Windows Defender Firewall su ogni tipo di rete, disattiva le vecchie regole che lo bloccano e apre UDP 7000–7010. Per annullare: elimina il gruppo di regole “Orvalis” in Windows Defender Firewall ▸ Impostazioni avanzate.',
  firewallPrompt:
    'Orvalis vuole consentire le connessioni in entrata (telecomando web, OSC da altri computer) nel firewall di macOS.',
  toscTitle: 'Apri un layout TouchOSC',
  toscFilter: 'Layout TouchOSC',
};
export default native;
