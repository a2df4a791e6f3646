// Errors of the in-page LTC decoder.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: 'Entrada de áudio indisponível',
  channelUnavailable:
    'Esta entrada expõe só {n, plural, one {# canal} other {# canais}} à WebView — o canal {channel} não está disponível',
  bothReadersFailed: '{error} (alternativa WebAudio: {fallbackError})',
};
export default ltcAudio;
