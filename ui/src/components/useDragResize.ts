// Resizing a panel by dragging one of its edges: the size follows the pointer,
// held between the bounds, and is handed on (and so saved) when the pointer is
// released. sign is +1 when moving the pointer right (or down) grows the panel.
import { useState, type PointerEvent as ReactPointerEvent } from 'react';

export interface DragResize {
  size: number;
  onPointerDown(event: ReactPointerEvent): void;
}

export function useDragResize(
  stored: number,
  { min, max, sign, axis = 'x' }: { min: number; max: number; sign: 1 | -1; axis?: 'x' | 'y' },
  commit: (size: number) => void,
): DragResize {
  const [live, setLive] = useState<number | null>(null);

  function onPointerDown(event: ReactPointerEvent) {
    if (event.button !== 0) return;
    event.preventDefault();
    const start = axis === 'x' ? event.clientX : event.clientY;
    const at = (moved: PointerEvent) =>
      Math.max(min, Math.min(max, stored + sign * ((axis === 'x' ? moved.clientX : moved.clientY) - start)));
    const move = (moved: PointerEvent) => setLive(at(moved));
    const release = (released: PointerEvent) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', release);
      setLive(null);
      commit(at(released));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', release);
  }

  return { size: live ?? stored, onPointerDown };
}
