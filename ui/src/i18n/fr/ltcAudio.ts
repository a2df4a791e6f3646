// Errors of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: 'Entrée audio non disponible',
  channelUnavailable:
    'Canaux que cette entrée expose à la WebView : {n} — le canal {channel} n’est pas disponible',
  bothReadersFailed: '{error} (solution de repli WebAudio : {fallbackError})',
};
export default ltcAudio;
