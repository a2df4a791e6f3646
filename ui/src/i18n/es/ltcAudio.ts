// The Spanish errors of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: 'La entrada de audio no está disponible',
  channelUnavailable:
    'Esta entrada solo ofrece {n, plural, one {# canal} other {# canales}} al WebView — el canal {channel} no está disponible',
  bothReadersFailed: '{error} (alternativa WebAudio: {fallbackError})',
};
export default ltcAudio;
