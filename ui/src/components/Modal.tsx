// A dialog over the page: a title, an optional description and its content.
// Escape, a click outside and the close control all end it through onOpenChange.
import { X } from 'lucide-react';
import { Dialog } from 'radix-ui';
import { ModalLayer } from './ModalLayer';
import type { FocusEvent, KeyboardEvent as ReactKeyboardEvent, ReactNode } from 'react';

// Escape in a field whose suggestion list is open closes that list, not the dialog.
function keepOpenWhileSuggesting(event: KeyboardEvent): void {
  if (event.target instanceof Element && event.target.closest('[data-suggestions-open]')) event.preventDefault();
}

// A control that is disabled while it has the focus (a button busy with its own
// action) drops the focus to the page body, outside the dialog, where the dialog's
// keys are not heard: the dialog takes it back.
function keepFocusInside(event: FocusEvent<HTMLDivElement>): void {
  if (event.relatedTarget !== null) return;
  const dialog = event.currentTarget;
  requestAnimationFrame(() => {
    const focused = document.activeElement;
    if (dialog.isConnected && (focused === null || focused === document.body)) dialog.focus();
  });
}

interface ModalProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  description?: ReactNode;
  className?: string;
  // Keys of the dialog's own, wherever the focus is inside it.
  onKeyDown?(event: ReactKeyboardEvent): void;
  // The dialog itself takes the focus when it opens, not its first control. Without
  // it, a control marked data-autofocus takes it (a field's own autoFocus is not
  // enough when the dialog opens over another, whose focus trap takes it back),
  // and otherwise the first control.
  focusItself?: boolean;
  children: ReactNode;
}

export function Modal({ open, onOpenChange, title, description, className, onKeyDown, focusItself = false, children }: ModalProps) {
  return (
    <ModalLayer
      open={open}
      onOpenChange={onOpenChange}
      className={className ? `modal ${className}` : 'modal'}
      onEscapeKeyDown={keepOpenWhileSuggesting}
      onKeyDown={onKeyDown}
      onBlur={keepFocusInside}
      onOpenAutoFocus={(event) => {
        const content = event.target as HTMLElement;
        const wanted = focusItself ? content : content.querySelector<HTMLElement>('[data-autofocus]');
        if (!wanted) return;
        event.preventDefault();
        wanted.focus();
      }}
      {...(description === undefined ? { 'aria-describedby': undefined } : {})}
    >
      <Dialog.Title className="modal-title">{title}</Dialog.Title>
      {description !== undefined && <Dialog.Description className="modal-description">{description}</Dialog.Description>}
      {children}
      <Dialog.Close className="modal-close" aria-label="Close">
        <X size={16} aria-hidden />
      </Dialog.Close>
    </ModalLayer>
  );
}
