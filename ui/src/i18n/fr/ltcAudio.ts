// Errors of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: 'Entrée audio non disponible',
  channelUnavailable:
    'Cette entrée n’expose que {n, plural, one {# canal} other {# canaux}} à la WebView — le canal {channel} n’est pas disponible',
  bothReadersFailed: '{error} (solution de repli WebAudio : {fallbackError})',
};
export default ltcAudio;
