// How a recorded cue clip was decided, shown in the inspector.
import type { FullTable } from '../types';

const recosc: FullTable<'recosc'> = {
  title: 'OSC · MIDI REC',
  reported: 'Resolume ha segnalato:',
  onPress: 'pressione',
  onRelease: 'rilascio',
  noEcho: 'nessuna eco da Resolume',
  clipStopped: 'Resolume ha fermato la clip quando il pad è stato rilasciato',
  clipKept: 'La clip ha continuato la riproduzione quando il pad è stato rilasciato',
  ruleStatePiano: 'Piano, perché Resolume ferma la clip quando il pad viene rilasciato',
  ruleStateTrigger: 'Trigger, perché la clip continua la riproduzione quando il pad viene rilasciato',
  ruleParamPiano: 'Piano: il parametro torna a {v} quando il pad viene rilasciato',
  ruleParamTrigger: 'Trigger: il parametro mantiene il suo valore quando il pad viene rilasciato',
  ruleTime: 'Deciso in base a quanto a lungo è stato tenuto premuto il pad (nessuna risposta da Resolume)',
  rulePad: 'Impostato dalla scelta PAD della barra REC',
  ruleCue: 'Preso dal cue: {mode}',
  ruleFloat: 'Float: i movimenti del controllo vengono registrati come keyframe',
  ruleFloatKnob: 'Float: i movimenti della manopola vengono registrati e associati al parametro segnalato da Resolume',
  missing: 'Nessun OSC da Resolume per questa registrazione: la clip invia solo ciò che imposta il cue.',
  send: 'Invia:',
  points: '({n} punti)',
};
export default recosc;
