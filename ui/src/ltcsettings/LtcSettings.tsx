// The LTC / SMPTE settings dialog.
export function LtcSettings(_props: { onClose: () => void }) {
  return null;
}
