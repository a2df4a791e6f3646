// Texts the back end shows itself (native dialogs and the firewall help page), in German.
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: 'Orvalis-Projekt speichern unter…',
  openTitle: 'Orvalis-Projekt öffnen',
  projectFilter: 'Orvalis-Projekt',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage:
    'Die Oberfläche reagiert nicht.\n\nDie Anwendung jetzt beenden? (Ungespeicherte Änderungen gehen verloren)',
  quitNow: 'Beenden',
  cancel: 'Abbrechen',
  winTitle: 'Resolume auf diesem Windows-PC',
  winReached: '✓ Dieser Computer hat Orvalis über das Netzwerk erreicht.',
  winYourIp: 'IP dieses Computers: **{ip}** — tragen Sie in Orvalis ▸ OSC-ADRESSEN ▸ Host genau diese IP ein.',
  winOpenOnPc:
    'Diese Seite ist für den Windows-PC gedacht, auf dem Resolume läuft: Öffnen Sie auf diesem PC http://{mac}/win in einem Browser.',
  winStep1:
    'Laden Sie das Firewall-Hilfsprogramm herunter und führen Sie es aus. Windows fragt nach Administratorrechten; falls SmartScreen erscheint: **Weitere Informationen ▸ Trotzdem ausführen**.',
  winDownload: '{name} herunterladen',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC: **OSC Input ON**, **Incoming Port** = der Port, der in Orvalis für diesen PC eingestellt ist.',
  winStep3:
    'Für „Testen“ / „Aus OSC wählen“: **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing Port = {inPort}**.',
  winStep4:
    'Drücken Sie in Orvalis bei diesem Ausgang auf **Testen**. Resolume ▸ Preferences ▸ OSC ▸ **Monitor** zeigt jede ankommende Nachricht.',
  winWhat:
    'Das Hilfsprogramm stellt das Netzwerk auf „Privat“, lässt Resolume (Arena / Avenue) in jedem Netzwerktyp durch die Windows Defender Firewall, deaktiviert alte Regeln, die es blockieren, und öffnet UDP 7000–7010. Rückgängig machen: Löschen Sie die Regelgruppe „Orvalis“ unter Windows Defender Firewall ▸ Erweiterte Einstellungen.',
  firewallPrompt:
    'Orvalis möchte eingehende Verbindungen (Web-Remote, OSC von anderen Computern) in der macOS-Firewall zulassen.',
  toscTitle: 'TouchOSC-Layout öffnen',
  toscFilter: 'TouchOSC-Layout',
};
export default native;
