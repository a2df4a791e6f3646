// BottomDock.
export function BottomDock() {
  return null;
}
