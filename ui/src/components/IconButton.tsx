// A small icon button whose tooltip is its name. Extra props (a popover trigger's)
// reach the button.
import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { Tip } from './Tip';

interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  label: string;
  tooltip?: string;
  tipHidden?: boolean;
  children: ReactNode;
}

export function IconButton({ label, tooltip = label, tipHidden, children, ...button }: IconButtonProps) {
  return (
    <Tip label={tooltip} hidden={tipHidden}>
      <button type="button" className="icon-button" aria-label={label} {...button}>
        {children}
      </button>
    </Tip>
  );
}
