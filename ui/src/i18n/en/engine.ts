// Reading and decoding audio files.
export default {
  readFailed: 'Could not read the file',
  audioStoreUnavailable: 'The audio store is unavailable',
  cannotReadDuration: "Could not read the song's duration (damaged file or unsupported format)",
  decodeFailed: 'Could not decode the audio',
};
