// A tooltip on one control, shown on hover and keyboard focus. The page's first
// paint draws the control alone (a tooltip shows nothing until the pointer rests on
// it, and the widget's machinery is much of what that paint would otherwise run);
// the tooltip is put around it right after.
import { Tooltip } from 'radix-ui';
import { useState, type ReactElement, type ReactNode } from 'react';
import { useStartPainted } from '../store/page_start';

// hidden keeps the tooltip away, for instance while the control's own menu is open
// (the tooltip would otherwise lie over the menu and take its Escape); shown keeps
// it open whatever the pointer does, for a note the press itself brought ("Copied!"),
// which the tooltip would otherwise close on that press.
export function Tip({
  label,
  children,
  side = 'top',
  hidden = false,
  shown = false,
}: {
  label: ReactNode;
  children: ReactElement;
  side?: 'top' | 'bottom' | 'left' | 'right';
  hidden?: boolean;
  shown?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const startPainted = useStartPainted();
  if (!startPainted) return children;
  return (
    <Tooltip.Root open={(open || shown) && !hidden} onOpenChange={setOpen}>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content className="tooltip" side={side} sideOffset={4}>
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
