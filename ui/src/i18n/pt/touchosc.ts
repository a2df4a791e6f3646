// The Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume address to cues.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: 'MINI TOUCHOSC',
  menu: 'Mini TouchOSC',
  open: 'Abrir layout…',
  resize: 'Arraste para redimensionar',
  connected: 'TouchOSC ativo ({port})',
  notConnected: 'TouchOSC ainda não detectado',
  mapLine: '{mapped}/{controls} controles mapeados no Resolume ({device})',
  noMap: 'O mapa MIDI do Resolume não foi encontrado',
  needAuto: 'Ligue o AUTODISPARO para passar um controle para um cue',
  needCue: 'Selecione um cue e depois clique em um controle',
  forCue: 'Clique em um controle para passá-lo ao cue “{name}”',
  notMapped: 'Este controle não está mapeado no Resolume',
  cycleOnly: 'No Resolume, este controle alterna entre opções — não há um valor único para um cue',
  assigned: 'O cue “{name}” agora envia {n, plural, one {# mensagem} other {# mensagens}} deste controle',
  logAssigned: 'TouchOSC {control} → {address} (+{n} outros) → cue “{name}”',
  tipNotMapped: 'Não mapeado no Resolume',
  tipClick: 'Clique para passar este controle ao cue selecionado',
  cannotRead: 'Não é possível ler o layout: {error}',
  emptyHelp:
    'Abra o layout do TouchOSC (.tosc) que roda no seu tablet. Os controles dele aparecem aqui; com o AUTODISPARO ligado, clique em um para passar ao cue selecionado o que ele faz no Resolume.',
  moreLine: '+{n, plural, one {# endereço a mais enviado} other {# endereços a mais enviados}} junto',
  moreClear: 'Enviar só o primeiro endereço',
  btnHint: 'Mini TouchOSC: seu layout do TouchOSC, para passar os controles dele aos cues',
  lights: 'Luzes de cue',
  lightsTip: 'Acender os controles do tablet cujos cues estão tocando',
  noLights: 'Este layout não tem controles que possam acender',
  noLightsTip: 'As luzes de cue precisam de controles que recebam MIDI no layout do TouchOSC.',
};
export default touchosc;
