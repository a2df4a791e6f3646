// How a recorded cue clip was decided, shown in the inspector.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'O Resolume informou:',
  onPress: 'ao pressionar',
  onRelease: 'ao soltar',
  noEcho: 'sem retorno do Resolume',
  clipStopped: 'O Resolume parou o clipe quando o pad foi solto',
  clipKept: 'O clipe continuou tocando quando o pad foi solto',
  ruleStatePiano: 'Piano, porque o Resolume para o clipe quando o pad é solto',
  ruleStateTrigger: 'Trigger, porque o clipe continua tocando quando o pad é solto',
  ruleParamPiano: 'Piano: o parâmetro volta para {v} quando o pad é solto',
  ruleParamTrigger: 'Trigger: o parâmetro mantém o valor quando o pad é solto',
  ruleTime: 'Decidido pelo tempo em que o pad ficou pressionado (sem resposta do Resolume)',
  rulePad: 'Definido pela opção PAD da barra REC',
  ruleCue: 'Obtido do cue: {mode}',
  ruleFloat: 'Float: os movimentos do controle são gravados como quadros-chave',
  ruleFloatKnob: 'Float: os movimentos do knob são gravados e associados ao parâmetro que o Resolume informou',
  missing: 'Nenhum OSC do Resolume nesta gravação: o clipe envia só o que o cue define.',
  send: 'Envia:',
  points: '({n} pontos)',
};
export default recosc;
