// The Spanish texts of the LTC settings dialog.
import type { FullTable } from '../types';

const ltc: FullTable<'ltc'> = {
  title: 'LTC SMPTE — Receptor (esclavo)',
  cancel: 'Cancelar',
  save: 'Guardar',
  intro:
    'Orvalis lee LTC (código de tiempo SMPTE) desde una entrada de audio y lanza con él los cues del espectáculo. Solo recibe código de tiempo; nunca lo genera.',
  audioOutput: 'Salida de audio (música)',
  audioOutputHint: 'Las canciones de la biblioteca de música se reproducen por esta salida.',
  audioInput: 'Entrada de audio (LTC)',
  refresh: 'Actualizar',
  rescanTitle: 'Volver a buscar los dispositivos de audio',
  channelsShort: '{n} can.',
  systemDefault: '(predeterminado del sistema)',
  notConnected: '(sin conectar)',
  channelsDetected: '{n, plural, one {# canal detectado} other {# canales detectados}}',
  receiving: 'recepción: {source}',
  sourceNative: 'lector nativo',
  channelOf: 'canal {channel} de {channels}',
  sourceFps: 'fuente {fps} fps',
  error: 'Error: {error}',
  logError: 'LTC: {error}',
  channel: 'Canal',
  inputChannel: 'Canal de entrada {n}',
  stereoPair: 'Estéreo ({a}+{b})',
  frames: 'Fotogramas',
  multitrack: 'Leer LTC (entrada multipista)',
  oscInputs: 'ENTRADAS OSC',
  addInput: 'Añadir entrada',
  oscInputsHint:
    'Otros dispositivos envían OSC a {ip} en el puerto de una entrada; Resolume envía sus respuestas al mismo puerto.',
  listenAddressTitle: 'Dirección en la que escuchar; 0.0.0.0 escucha en todas las redes de este equipo',
  oscOutputs: 'SALIDAS OSC',
  addOutput: 'Añadir salida',
  oscOutputsHint: 'Las instancias de Resolume y demás receptores a los que se envían los cues.',
  thisIp: 'IP de este equipo:',
  inputAway: '«{requested}» no está: se lee «{device}» hasta que regrese',
  inputAwayNothing: '«{requested}» no está: no se lee nada hasta que regrese',
  inputAwayOwnOutput:
    '«{requested}» no está: no se lee nada hasta que regrese, porque la única otra entrada lleva la propia salida de las canciones',
};
export default ltc;
