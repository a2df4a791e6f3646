// How a recorded cue clip was decided, shown in the inspector.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'Resolume a signalé :',
  onPress: 'appui',
  onRelease: 'relâchement',
  noEcho: 'pas d’écho de Resolume',
  clipStopped: 'Resolume a arrêté le clip quand le pad a été relâché',
  clipKept: 'Le clip a continué de jouer quand le pad a été relâché',
  ruleStatePiano: 'Piano, car Resolume arrête le clip quand le pad est relâché',
  ruleStateTrigger: 'Trigger, car le clip continue de jouer quand le pad est relâché',
  ruleParamPiano: 'Piano : le paramètre revient à {v} quand le pad est relâché',
  ruleParamTrigger: 'Trigger : le paramètre garde sa valeur quand le pad est relâché',
  ruleTime: 'Décidé d’après la durée d’appui sur le pad (pas de réponse de Resolume)',
  rulePad: 'Défini par le choix PAD de la barre REC',
  ruleCue: 'Repris de la cue : {mode}',
  ruleFloat: 'Float : les mouvements de la commande sont enregistrés en images clés',
  ruleFloatKnob: 'Float : les mouvements du potentiomètre sont enregistrés et associés au paramètre signalé par Resolume',
  missing: 'Aucun OSC de Resolume pour cet enregistrement : le clip n’envoie que ce que la cue définit.',
  send: 'Envoie :',
  points: '({n} points)',
};
export default recosc;
