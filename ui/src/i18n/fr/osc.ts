// The Address OSC panel: the OSC Outs, their link test and the search for Resolume.
import type { FullTable } from '../types';

const osc: FullTable<'osc'> = {
  title: 'Adresse OSC',
  add: 'Ajouter',
  instanceName: 'Nom de l’instance',
  on: '● ACTIF',
  connect: 'Connecter',
  remove: 'Retirer cette sortie OSC',
  host: 'Hôte / IP',
  port: 'Port',
  helpSameMachine: '**Resolume sur cet ordinateur :** Hôte = {ip}, Port = l’Incoming Port de Resolume.',
  helpTwoMachines: '**Resolume sur un autre ordinateur** (tous deux sur le même réseau) :',
  helpStep1: '1. Sur l’ordinateur de Resolume : Preferences ▸ OSC ▸ OSC Input ON, et notez son Incoming Port.',
  helpStep2: '2. Ici : Hôte = l’adresse IP de cet ordinateur, Port = son Incoming Port.',
  helpStep3: '3. Cliquez sur **Connecter**, puis sur **Tester** pour vérifier la liaison.',
  helpNote:
    'Pour Tester, Choisir via OSC et SMPTE Input, Resolume doit aussi renvoyer son OSC Output vers cet ordinateur.',
  hostPlaceholder: '127.0.0.1 ou 192.168.1.20',
  needHost: 'Saisissez l’adresse IP de l’ordinateur qui exécute Resolume.',
  hostInvalid: 'Adresse IP non valide — saisissez-la sous la forme 192.168.1.20.',
  subnetWarn:
    '{host} n’est sur aucun réseau de cet ordinateur (cet ordinateur : {ips}). Vérifiez l’adresse et le câble / le Wi-Fi.',
  test: 'Tester',
  testTitle: 'Envoyer un message de test et attendre la réponse de Resolume',
  testing: 'Vérification de la liaison…',
  resultError: '✖ Envoi impossible : {error}',
  resultEcho: '✓ Resolume a répondu — la liaison fonctionne dans les deux sens.',
  resultNoEcho: 'Envoyé à {target}, mais Resolume n’a pas répondu. Vérifiez :',
  checkInput: 'Resolume ▸ Preferences ▸ OSC : **OSC Input ON** avec l’Incoming Port **{port}**.',
  checkOutgoing:
    'Resolume ▸ Preferences ▸ OSC : **OSC Output ON** vers **{ip}** port **{inPort}** (nécessaire pour la réponse).',
  errHostUnreachableMac:
    'L’ordinateur est injoignable. Sur un Mac, autorisez Orvalis dans Réglages Système ▸ Confidentialité et sécurité ▸ Réseau local.',
  errHostUnreachable: 'L’ordinateur est injoignable : vérifiez l’adresse IP, le câble / le Wi-Fi et qu’il est allumé.',
  errNetworkUnreachable: 'Aucun réseau ne mène à {host} depuis cet ordinateur : vérifiez le câble / le Wi-Fi.',
  errPermission: 'Le système a refusé l’envoi : un pare-feu ou un réglage de sécurité bloque Orvalis.',
  errResolve: 'Le nom {host} est introuvable — saisissez plutôt l’adresse IP.',
  errOther: 'Vérifiez l’adresse et le réseau.',
  stats: '{n, plural, one {# message envoyé} other {# messages envoyés}}',
  statsNone: 'Rien envoyé pour l’instant',
  statsErr: ' · {n, plural, one {# erreur} other {# erreurs}}',
  resultSelf:
    '✖ Le port {port} est l’entrée OSC propre à Orvalis : le test est revenu à cette application au lieu de venir de Resolume.',
  resultNoEchoLocal: 'Envoyé à {target} sur cet ordinateur, mais Resolume n’a pas répondu. Vérifiez :',
  resultReached:
    'L’ordinateur {host} est joignable, mais Resolume n’a pas répondu depuis {target}. Vérifiez :',
  resultNoHost:
    '✖ Aucun ordinateur ne répond à {host} sur ce réseau (cet ordinateur : {ips}). Vérifiez l’adresse IP et le câble / le Wi-Fi.',
  checkFirewallWin:
    'Le pare-feu Windows bloque peut-être Resolume : sur le PC de Resolume, ouvrez **{url}** et suivez les étapes.',
  checkFirewallWinOff:
    'Le pare-feu Windows bloque peut-être Resolume : démarrez la Télécommande web, puis ouvrez **{url}** sur le PC de Resolume.',
  checkMonitor: 'Resolume ▸ Preferences ▸ OSC ▸ **Monitor** indique si le message de test arrive.',
  helpShort: 'Même ordinateur : 127.0.0.1 · autre ordinateur : l’IP de Resolume. Port = l’Incoming Port de Resolume.',
  find: 'Trouver Resolume',
  finding: 'Recherche…',
  findTitle: 'Chercher Resolume sur cet ordinateur et sur le réseau local',
  foundAt: 'Resolume trouvé à {host} : {port} — champs remplis',
  notFound:
    'Resolume est introuvable. Son OSC Output est-il activé et envoie-t-il vers {ip} port {inPort} ?',
  seenResolume: 'Resolume envoie de l’OSC depuis **{ip}**, mais aucune sortie n’envoie vers cette adresse — {name} envoie ailleurs.',
  useIp: 'Utiliser {ip}',
};
export default osc;
