// How a recorded cue clip was decided, shown in the inspector, in German.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'Resolume meldete:',
  onPress: 'beim Drücken',
  onRelease: 'beim Loslassen',
  noEcho: 'kein Echo von Resolume',
  clipStopped: 'Resolume hat den Clip gestoppt, als das Pad losgelassen wurde',
  clipKept: 'Der Clip lief weiter, als das Pad losgelassen wurde',
  ruleStatePiano: 'Piano, weil Resolume den Clip stoppt, wenn das Pad losgelassen wird',
  ruleStateTrigger: 'Trigger, weil der Clip weiterläuft, wenn das Pad losgelassen wird',
  ruleParamPiano: 'Piano: Der Parameter geht auf {v} zurück, wenn das Pad losgelassen wird',
  ruleParamTrigger: 'Trigger: Der Parameter behält seinen Wert, wenn das Pad losgelassen wird',
  ruleTime: 'Entschieden danach, wie lange das Pad gehalten wurde (keine Antwort von Resolume)',
  rulePad: 'Festgelegt durch die PAD-Wahl der REC-Leiste',
  ruleCue: 'Vom Cue übernommen: {mode}',
  ruleFloat: 'Float: Die Bewegungen des Bedienelements werden als Keyframes aufgenommen',
  ruleFloatKnob: 'Float: Die Reglerbewegungen werden aufgenommen und dem von Resolume gemeldeten Parameter zugeordnet',
  missing: 'Kein OSC von Resolume zu dieser Aufnahme: Der Clip sendet nur, was der Cue festlegt.',
  send: 'Sendet:',
  points: '({n} Punkte)',
};
export default recosc;
