// The input scope of the LTC input.
export default {
  signal: 'SOUND',
  none: 'NO SIGNAL',
  level: 'level {pct}%',
  ltcFound: 'LTC timecode detected',
  noLtc: 'no LTC on this input',
  title: 'LTC input',
};
