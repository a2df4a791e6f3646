// The `buttons` bit mask the pointer events of a pressed mouse button carry.

/** The `buttons` bit mask of a pressed `button` number. */
export function buttonsFor(button: number): number {
  switch (button) {
    case 0:
      return 1;
    case 1:
      return 4;
    case 2:
      return 2;
    case 3:
      return 8;
    case 4:
      return 16;
    default:
      return 1;
  }
}
