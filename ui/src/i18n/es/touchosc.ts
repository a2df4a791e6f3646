// The Spanish texts of the Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume address to cues.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: 'MINI TOUCHOSC',
  menu: 'Mini TouchOSC',
  open: 'Abrir diseño…',
  resize: 'Arrastre para cambiar el tamaño',
  connected: 'TouchOSC activo ({port})',
  notConnected: 'TouchOSC aún no detectado',
  mapLine: '{mapped}/{controls} controles asignados en Resolume ({device})',
  noMap: 'No se ha encontrado el mapa MIDI de Resolume',
  needAuto: 'Active AUTODISPARO para asignar un control a un cue',
  needCue: 'Seleccione un cue y haga clic en un control',
  forCue: 'Haga clic en un control para asignarlo al cue «{name}»',
  notMapped: 'Este control no está asignado en Resolume',
  cycleOnly: 'En Resolume este control recorre opciones por pasos — no hay un valor único para un cue',
  assigned: 'El cue «{name}» envía ahora {n, plural, one {# mensaje} other {# mensajes}} de este control',
  logAssigned: 'TouchOSC {control} → {address} (+{n} más) → cue «{name}»',
  tipNotMapped: 'Sin asignar en Resolume',
  tipClick: 'Haga clic para asignar este control al cue seleccionado',
  cannotRead: 'No se puede leer el diseño: {error}',
  emptyHelp:
    'Abra el diseño de TouchOSC (.tosc) que se ejecuta en su tableta. Sus controles aparecen aquí; con AUTODISPARO activado, haga clic en uno para asignar lo que hace en Resolume al cue seleccionado.',
  moreLine: '+{n, plural, one {# dirección más enviada} other {# direcciones más enviadas}} con él',
  moreClear: 'Enviar solo la primera dirección',
  btnHint: 'Mini TouchOSC: su diseño de TouchOSC, para asignar sus controles a los cues',
  lights: 'Luces de cues',
  lightsTip: 'Iluminar los controles de la tableta cuyos cues se están reproduciendo',
  noLights: 'Este diseño no tiene controles que puedan iluminarse',
  noLightsTip: 'Las luces de cues necesitan controles que reciban MIDI en el diseño de TouchOSC.',
};
export default touchosc;
