// The delay compensation panel of the LTC settings, with its automatic measurement.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: 'COMPENSAZIONE RITARDO',
  help: 'I valori positivi fanno partire i cue in anticipo. **LTC in ritardo**: il timecode arriva a questo computer dopo il suono a cui appartiene. **Ritardo immagine**: il ledwall o il proiettore mostra l’immagine più tardi di quando la riceve. I due ritardi si sommano.',
  ltcLate: 'LTC in ritardo',
  ltcLateHint:
    'Quanto più tardi arriva l’LTC rispetto alla musica a cui appartiene; misuralo qui sotto mentre lo show è in riproduzione.',
  video: 'Ritardo immagine (LED)',
  videoHint: 'Quanto tempo impiegano gli schermi a mostrare un’immagine; i cue partono in anticipo di altrettanto.',
  oneFrame: 'Un fotogramma alla frequenza del progetto',
  none: 'nessuna compensazione',
  totalEarly: 'i cue partono {ms} ms prima (≈ {f} fotogrammi)',
  totalLate: 'i cue partono {ms} ms dopo (≈ {f} fotogrammi)',
  measureTitle: 'Misura automatica',
  sameInput: 'stesso ingresso dell’LTC',
  ch: 'Canale',
  measure: 'Misura',
  listening: 'in ascolto… {s} s',
  needLtc: 'Prima attiva l’LTC e avvia lo show (timecode in scorrimento)',
  needSong: 'Nessun brano (WAV / AIFF) sulla timeline sotto la testina rossa',
  resultLate: 'L’LTC arriva {ms} ms dopo il suono',
  resultEarly: 'L’LTC arriva {ms} ms prima del suono',
  confidence: 'affidabilità {pct}%',
  unsure: 'incerto, misura di nuovo mentre la musica suona',
  apply: 'Applica',
  badge: 'cue anticipati di {ms} ms',
  badgeLate: 'cue ritardati di {ms} ms',
  errFormat: 'Questo brano non è WAV / AIFF — convertilo in WAV per misurare',
  errNoSound: 'Nessun suono su quel canale — controlla cavo / canale e misura mentre la musica suona',
  errNoDevice: 'Nessun ingresso audio trovato — collega l’interfaccia e premi Aggiorna',
  errNoAudio: 'Questo ingresso non invia audio (in uso, scollegato o senza permesso per il microfono)',
};
export default ltcDelay;
