// Texts the back end shows itself (native dialogs and the firewall help page), handed over with
// set_ui_strings.
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: 'Enregistrer le projet Orvalis sous…',
  openTitle: 'Ouvrir un projet Orvalis',
  projectFilter: 'Projet Orvalis',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage:
    'L’interface ne répond pas.\n\nQuitter l’application maintenant ? (les modifications non enregistrées seront perdues)',
  quitNow: 'Quitter',
  cancel: 'Annuler',
  winTitle: 'Resolume sur ce PC Windows',
  winReached: '✓ Cet ordinateur a atteint Orvalis par le réseau.',
  winYourIp: 'IP de cet ordinateur : **{ip}** — dans Orvalis ▸ ADRESSE OSC ▸ Hôte, saisissez exactement cette IP.',
  winOpenOnPc:
    'Cette page est destinée au PC Windows qui exécute Resolume : sur ce PC, ouvrez http://{mac}/win dans un navigateur.',
  winStep1:
    'Téléchargez et exécutez l’assistant pare-feu. Windows demande l’autorisation d’administrateur ; si SmartScreen apparaît : **Informations complémentaires ▸ Exécuter quand même**.',
  winDownload: 'Télécharger {name}',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC : **OSC Input ON**, **Incoming Port** = le port réglé pour ce PC dans Orvalis.',
  winStep3:
    'Pour Tester / Choisir via OSC : **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing Port = {inPort}**.',
  winStep4:
    'Dans Orvalis, cliquez sur **Tester** sur cette sortie. Resolume ▸ Preferences ▸ OSC ▸ **Monitor** affiche chaque message qui arrive.',
  winWhat:
    'L’assistant passe le réseau en Privé, autorise Resolume (Arena / Avenue) dans le Pare-feu Windows Defender sur tous les types de réseau, désactive les anciennes règles qui le bloquent et ouvre UDP 7000–7010. Pour annuler : supprimez le groupe de règles « Orvalis » dans Pare-feu Windows Defender ▸ Paramètres avancés.',
  firewallPrompt:
    'Orvalis veut autoriser les connexions entrantes (Télécommande web, OSC depuis d’autres ordinateurs) dans le pare-feu de macOS.',
  toscTitle: 'Ouvrir un layout TouchOSC',
  toscFilter: 'Layout TouchOSC',
};
export default native;
