// A tooltip on one control, shown on hover and keyboard focus.
import { Tooltip } from 'radix-ui';
import { useState, type ReactElement, type ReactNode } from 'react';

// hidden keeps the tooltip away, for instance while the control's own menu is open
// (the tooltip would otherwise lie over the menu and take its Escape).
export function Tip({
  label,
  children,
  side = 'top',
  hidden = false,
}: {
  label: ReactNode;
  children: ReactElement;
  side?: 'top' | 'bottom' | 'left' | 'right';
  hidden?: boolean;
}) {
  const [open, setOpen] = useState(false);
  return (
    <Tooltip.Root open={open && !hidden} onOpenChange={setOpen}>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content className="tooltip" side={side} sideOffset={4}>
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
