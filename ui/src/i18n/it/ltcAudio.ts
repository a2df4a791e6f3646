// Errors of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: 'Ingresso audio non disponibile',
  channelUnavailable:
    'Questo ingresso espone solo {n, plural, one {# canale} other {# canali}} alla WebView — il canale {channel} non è disponibile',
  bothReadersFailed: '{error} (alternativa WebAudio: {fallbackError})',
};
export default ltcAudio;
