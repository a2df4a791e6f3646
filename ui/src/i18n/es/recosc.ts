// The Spanish texts explaining how a recorded cue clip was decided, shown in the inspector.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'Resolume notificó:',
  onPress: 'pulsación',
  onRelease: 'liberación',
  noEcho: 'sin eco de Resolume',
  clipStopped: 'Resolume detuvo el clip al soltar el pad',
  clipKept: 'El clip siguió reproduciéndose al soltar el pad',
  ruleStatePiano: 'Piano, porque Resolume detiene el clip al soltar el pad',
  ruleStateTrigger: 'Trigger, porque el clip sigue reproduciéndose al soltar el pad',
  ruleParamPiano: 'Piano: el parámetro vuelve a {v} al soltar el pad',
  ruleParamTrigger: 'Trigger: el parámetro conserva su valor al soltar el pad',
  ruleTime: 'Decidido por el tiempo que se mantuvo pulsado el pad (sin respuesta de Resolume)',
  rulePad: 'Fijado por la opción PAD de la barra REC',
  ruleCue: 'Tomado del cue: {mode}',
  ruleFloat: 'Float: los movimientos del control se graban como fotogramas clave',
  ruleFloatKnob: 'Float: los movimientos del potenciómetro se graban y se asocian al parámetro que notificó Resolume',
  missing: 'No hay OSC de Resolume para esta grabación: el clip envía solo lo que fija el cue.',
  send: 'Envía:',
  points: '({n} puntos)',
};
export default recosc;
