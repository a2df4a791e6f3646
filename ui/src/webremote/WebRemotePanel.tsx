// The web remote panel.
export function WebRemotePanel() {
  return null;
}
