// The Spanish texts of the mini window.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: 'MINI',
  hint: 'Minicontrol: una ventana pequeña siempre visible con los contadores, el transporte y la línea de tiempo',
  menu: 'Minicontrol (siempre visible)',
  ltcHint: 'Haga clic para activar o desactivar la lectura de LTC',
  play: 'Reproducir',
  pause: 'Pausa',
  stop: 'Detener',
  pin: 'Mantener sobre las demás ventanas',
  waiting: 'Esperando el espectáculo de Orvalis…',
  connecting: 'Conectando con Orvalis…',
  next: 'PRÓXIMO',
  remaining: 'RESTANTE',
  noNext: 'sin próximo cue',
  zoomIn: 'Acercar',
  zoomOut: 'Alejar',
  fit: 'todo',
  paste: 'Pegar',
};
export default mini;
