// LiquidBackground.
export function LiquidBackground() {
  return null;
}
