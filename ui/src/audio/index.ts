export * from './audioStore';
export { FALLBACK_AUDIO_MIME } from './formats';
