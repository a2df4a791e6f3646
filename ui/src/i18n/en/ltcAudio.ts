// Errors of the in-page LTC decoder.
export default {
  inputUnavailable: 'Audio input not available',
  channelUnavailable:
    'This input exposes only {n, plural, one {# channel} other {# channels}} to the WebView — channel {channel} is not available',
  bothReadersFailed: '{error} (WebAudio fallback: {fallbackError})',
};
