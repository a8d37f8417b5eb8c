// Enter in a one-line field that saves when it is left: leaving it is the commit.
import type { KeyboardEvent } from 'react';

export function blurOnEnter(event: KeyboardEvent<HTMLInputElement>): void {
  if (event.key === 'Enter') {
    event.preventDefault();
    event.currentTarget.blur();
  }
}
