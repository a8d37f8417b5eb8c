// The layer every dialog of the page opens in: a dim overlay over the page, the
// dialog above it, the keyboard's focus kept inside it, Escape and a press on the
// overlay ending it.
//
// It is built on the dialog library's non-modal form, with the modal parts done
// here, because the library's modal form changes the whole page at every opening and
// closing: `pointer-events: none` on the body (an inherited property: every element
// of the page has its style worked out again), `aria-hidden` on everything beside
// the dialog, and a scroll lock that adds a style sheet and `overflow: hidden` to
// the body. On a board of thousands of tasks that cost 3–5 ms of each opening, most
// of a frame. Here the page is left as it is: the overlay covers it, so no press
// reaches it; the dialog is marked `aria-modal`, which tells assistive technology
// that the rest is out of reach; and the page never scrolls as a whole (its root is
// the window's height and its views scroll inside), so there is nothing to lock.
import { Dialog } from 'radix-ui';
import { FocusScope } from 'radix-ui/internal';
import { useRef, type ComponentProps, type ReactNode } from 'react';

type ContentProps = Omit<ComponentProps<typeof Dialog.Content>, 'onFocusOutside' | 'onPointerDownOutside' | 'onInteractOutside' | 'children'>;

interface ModalLayerProps extends ContentProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  children: ReactNode;
}

export function ModalLayer({ open, onOpenChange, children, ...content }: ModalLayerProps) {
  const overlay = useRef<HTMLDivElement>(null);
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange} modal={false}>
      <Dialog.Portal>
        {/* Takes every press over the page; one on it is the press outside that ends the dialog. */}
        <div ref={overlay} className="modal-overlay" aria-hidden />
        {/* Keeps the focus inside as the modal form does: Tab goes round, and focus
            that would leave, or that a removed control drops, comes back. It wraps the
            dialog's own (untrapped) scope, so it is the one in force; the dialog's own
            settles where the focus goes on opening and closing. */}
        <FocusScope.Root asChild trapped loop onUnmountAutoFocus={(event) => event.preventDefault()}>
          <Dialog.Content
            aria-modal
            {...content}
            // The focus moved out by something else than the keyboard does not end it.
            onFocusOutside={(event) => event.preventDefault()}
            // Only a press on this dialog's own overlay ends it, not one on the overlay
            // of a dialog opened over it.
            onPointerDownOutside={(event) => {
              if (event.detail.originalEvent.target !== overlay.current) event.preventDefault();
            }}
          >
            {children}
          </Dialog.Content>
        </FocusScope.Root>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
