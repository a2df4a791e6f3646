// The mini window.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: 'MINI',
  hint: 'Mini controllo: una piccola finestra sempre in primo piano con i contatori, il trasporto e la timeline',
  menu: 'Mini controllo (sempre in primo piano)',
  ltcHint: 'Clic per attivare o disattivare la lettura LTC',
  play: 'Riproduci',
  pause: 'Pausa',
  stop: 'Ferma',
  pin: 'Mantieni sopra le altre finestre',
  waiting: 'In attesa dello show da Orvalis…',
  connecting: 'Connessione a Orvalis…',
  next: 'PROSSIMO',
  remaining: 'RIMANENTE',
  noNext: 'nessun cue in arrivo',
  zoomIn: 'Ingrandisci',
  zoomOut: 'Riduci',
  fit: 'tutto',
  paste: 'Incolla',
};
export default mini;
