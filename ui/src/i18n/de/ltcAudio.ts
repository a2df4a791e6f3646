// Errors of the in-page LTC decoder, in German.
import type { FullTable } from '../types';

const ltcAudio: FullTable<'ltcAudio'> = {
  inputUnavailable: 'Audioeingang nicht verfügbar',
  channelUnavailable:
    'Dieser Eingang stellt der WebView nur {n, plural, one {# Kanal} other {# Kanäle}} bereit — Kanal {channel} ist nicht verfügbar',
  bothReadersFailed: '{error} (WebAudio-Ersatz: {fallbackError})',
};
export default ltcAudio;
