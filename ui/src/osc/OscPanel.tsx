// OscPanel.
export function OscPanel() {
  return null;
}
