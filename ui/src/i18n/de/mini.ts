// The mini window, in German.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: 'MINI',
  hint: 'Mini-Steuerung: ein kleines Fenster, immer im Vordergrund, mit den Zählern, der Transportsteuerung und der Zeitleiste',
  menu: 'Mini-Steuerung (immer im Vordergrund)',
  ltcHint: 'Klicken, um das Lesen von LTC ein- oder auszuschalten',
  play: 'Abspielen',
  pause: 'Anhalten',
  stop: 'Stopp',
  pin: 'Immer im Vordergrund halten',
  waiting: 'Warte auf die Show von Orvalis…',
  connecting: 'Verbindung zu Orvalis wird hergestellt…',
  next: 'NÄCHSTER',
  remaining: 'RESTZEIT',
  noNext: 'kein weiterer Cue',
  zoomIn: 'Vergrößern',
  zoomOut: 'Verkleinern',
  fit: 'alles',
  paste: 'Einfügen',
};
export default mini;
