// Putting the caret of a text area at a place once a new text has been rendered
// (after a completion was accepted), with the focus kept in the area.
import { useLayoutEffect, useRef, type RefObject } from 'react';

export function usePendingCaret(area: RefObject<HTMLTextAreaElement | null>, value: string): (caret: number) => void {
  const pending = useRef<number | null>(null);
  useLayoutEffect(() => {
    const caret = pending.current;
    if (caret === null || !area.current) return;
    pending.current = null;
    area.current.focus();
    area.current.setSelectionRange(caret, caret);
  }, [area, value]);
  return (caret) => {
    pending.current = caret;
  };
}
