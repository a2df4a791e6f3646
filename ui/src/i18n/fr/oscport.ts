// Checks of the OSC ports against Resolume's own OSC preferences.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ Le port **{port}** est la PROPRE entrée OSC d’Orvalis — ce qui sort ici revient à cette application et **n’atteint jamais Resolume**.',
  inIsRes:
    '✖ Orvalis **écoute sur le port {port}** — celui-là même sur lequel Resolume {product} reçoit ses commandes. Deux applications sur un même port : les cues risquent de ne pas atteindre Resolume, et ses réponses de ne pas atteindre l’application.',
  outNotRes:
    'Resolume {product} sur cet ordinateur reçoit l’OSC sur le port **{res}** — cette sortie envoie vers **{port}** : rien n’arrive à Resolume.',
  resInOff: 'L’OSC Input de Resolume {product} est **désactivé** — activez-le dans Resolume ▸ Preferences ▸ OSC.',
  backWrong:
    'Resolume répond sur le port **{back}**, Orvalis écoute sur **{inPort}** → Tester, l’apprentissage d’un clip avec AUTO TRIGGER et SMPTE Input ne reçoivent rien.',
  backAlso:
    '✓ Resolume répond sur le port **{back}** — Orvalis y écoute aussi, automatiquement (Tester, l’apprentissage d’un clip avec AUTO TRIGGER et SMPTE Input reçoivent tout). L’entrée OSC **{inPort}** reste inchangée.',
  backAway:
    'Resolume répond à **{host}:{back}** (un autre ordinateur) — celui-ci ne reçoit rien (Tester, AUTO TRIGGER, SMPTE Input).',
  resOutOff:
    'L’OSC Output de Resolume est désactivé : les cues sont quand même jouées. Pour Tester, l’apprentissage d’un clip avec AUTO TRIGGER et SMPTE Input : activez l’OSC Output vers 127.0.0.1 port **{inPort}**.',
  ok: '✓ Resolume {product} sur cet ordinateur : reçoit ses commandes sur le port **{res}**, répond sur **{back}** — tout concorde.',
  selfIn:
    '✖ L’entrée OSC **{port}** est le port de la sortie **{name}** (même ordinateur) — les commandes de cette sortie reviennent à cette application.',
  useOut: 'Envoyer vers le port {port}',
  useIn: 'Écouter sur le port {port}',
};
export default oscport;
