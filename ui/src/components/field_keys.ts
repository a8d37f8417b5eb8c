// The keys of text fields. Enter in a one-line field that saves when it is left:
// leaving it is the commit.
import type { KeyboardEvent } from 'react';

export function blurOnEnter(event: KeyboardEvent<HTMLInputElement>): void {
  if (event.key === 'Enter') {
    event.preventDefault();
    event.currentTarget.blur();
  }
}

// ⌘↵ (Ctrl+Enter off the Mac): sends what a multi-line field holds.
export function isSendChord(event: KeyboardEvent): boolean {
  return event.key === 'Enter' && (event.metaKey || event.ctrlKey);
}
