// The Address OSC panel: the OSC Outs, their link test and the search for Resolume, in German.
import type { FullTable } from '../types';

const osc: FullTable<'osc'> = {
  title: 'OSC-Adressen',
  add: 'Hinzufügen',
  instanceName: 'Instanzname',
  on: '● EIN',
  connect: 'Verbinden',
  remove: 'Diesen OSC-Ausgang entfernen',
  host: 'Host / IP-Adresse',
  port: 'Port',
  helpSameMachine: '**Resolume auf diesem Computer:** Host = {ip}, Port = der Incoming Port von Resolume.',
  helpTwoMachines: '**Resolume auf einem anderen Computer** (beide im selben Netzwerk):',
  helpStep1: '1. Am Resolume-Computer: Preferences ▸ OSC ▸ OSC Input ON einstellen und den Incoming Port notieren.',
  helpStep2: '2. Hier: Host = IP-Adresse des Resolume-Computers, Port = dessen Incoming Port.',
  helpStep3: '3. Drücken Sie **Verbinden** und dann **Testen**, um die Verbindung zu prüfen.',
  helpNote:
    'Für „Testen“, „Aus OSC wählen“ und den SMPTE-Eingang muss Resolume außerdem seinen OSC Output an diesen Computer zurücksenden.',
  hostPlaceholder: '127.0.0.1 oder 192.168.1.20',
  needHost: 'Geben Sie die IP-Adresse des Computers ein, auf dem Resolume läuft.',
  hostInvalid: 'Keine gültige IP-Adresse — geben Sie sie in der Form 192.168.1.20 ein.',
  subnetWarn:
    '{host} liegt in keinem Netzwerk dieses Computers (dieser Computer: {ips}). Prüfen Sie die Adresse und das Kabel / WLAN.',
  test: 'Testen',
  testTitle: 'Eine Testnachricht senden und auf die Antwort von Resolume warten',
  testing: 'Verbindung wird geprüft…',
  resultError: '✖ Senden nicht möglich: {error}',
  resultEcho: '✓ Resolume hat geantwortet — die Verbindung funktioniert in beide Richtungen.',
  resultNoEcho: 'An {target} gesendet, aber Resolume hat nicht geantwortet. Prüfen Sie:',
  checkInput: 'Resolume ▸ Preferences ▸ OSC: **OSC Input ON** mit Incoming Port **{port}**.',
  checkOutgoing:
    'Resolume ▸ Preferences ▸ OSC: **OSC Output ON** an **{ip}** Port **{inPort}** (nötig für die Antwort).',
  errHostUnreachableMac:
    'Der Computer ist nicht erreichbar. Erlauben Sie Orvalis auf dem Mac unter Systemeinstellungen ▸ Datenschutz & Sicherheit ▸ Lokales Netzwerk.',
  errHostUnreachable: 'Der Computer ist nicht erreichbar: Prüfen Sie die IP-Adresse, das Kabel / WLAN und ob er eingeschaltet ist.',
  errNetworkUnreachable: 'Von diesem Computer führt kein Netzwerk zu {host}: Prüfen Sie das Kabel / WLAN.',
  errPermission: 'Das System hat das Senden verweigert: Eine Firewall oder eine Sicherheitseinstellung blockiert Orvalis.',
  errResolve: 'Der Name {host} wurde nicht gefunden — geben Sie stattdessen die IP-Adresse ein.',
  errOther: 'Prüfen Sie die Adresse und das Netzwerk.',
  stats: '{n, plural, one {# Nachricht} other {# Nachrichten}} gesendet',
  statsNone: 'Noch nichts gesendet',
  statsErr: ' · {n, plural, one {# Fehler} other {# Fehler}}',
  resultSelf:
    '✖ Port {port} ist der OSC-Eingang von Orvalis selbst: Der Test kam zu dieser App zurück, nicht von Resolume.',
  resultNoEchoLocal: 'An {target} auf diesem Computer gesendet, aber Resolume hat nicht geantwortet. Prüfen Sie:',
  resultReached:
    'Der Computer unter {host} ist erreichbar, aber Resolume hat von {target} nicht geantwortet. Prüfen Sie:',
  resultNoHost:
    '✖ Unter {host} antwortet in diesem Netzwerk kein Computer (dieser Computer: {ips}). Prüfen Sie die IP-Adresse und das Kabel / WLAN.',
  checkFirewallWin:
    'Die Windows-Firewall blockiert möglicherweise Resolume: Öffnen Sie auf dem Resolume-PC **{url}** und folgen Sie den Schritten.',
  checkFirewallWinOff:
    'Die Windows-Firewall blockiert möglicherweise Resolume: Starten Sie die Web-Remote und öffnen Sie dann **{url}** auf dem Resolume-PC.',
  checkMonitor: 'Resolume ▸ Preferences ▸ OSC ▸ **Monitor** zeigt, ob die Testnachricht ankommt.',
  helpShort: 'Gleicher Computer: 127.0.0.1 · anderer Computer: IP von Resolume. Port = Incoming Port von Resolume.',
  find: 'Resolume suchen',
  finding: 'Suche läuft…',
  findTitle: 'Resolume auf diesem Computer und im lokalen Netzwerk suchen',
  foundAt: 'Resolume gefunden unter {host} : {port} — eingetragen',
  notFound:
    'Resolume wurde nicht gefunden. Ist dort OSC Output eingeschaltet und sendet an {ip} Port {inPort}?',
  seenResolume: 'Resolume sendet OSC von **{ip}**, aber kein Ausgang sendet dorthin — {name} sendet woandershin.',
  useIp: '{ip} verwenden',
};
export default osc;
