// A select of a few fixed choices, each with an optional icon and a second line;
// its open state may be held by the owner (so a key can open it).
import { Check, ChevronDown } from 'lucide-react';
import { Select } from 'radix-ui';
import type { KeyboardEvent, ReactNode } from 'react';
import { handleSingleKey } from '../keyboard/single_key';

export interface Choice {
  value: string;
  label: string;
  description?: string;
  icon?: ReactNode;
  // A short text after the label, such as a project's key.
  badge?: string;
}

interface ChoiceSelectProps {
  label: string;
  value: string;
  choices: readonly Choice[];
  onChoose(value: string): void;
  placeholder?: string;
  open?: boolean;
  onOpenChange?(open: boolean): void;
  hint?: ReactNode;
  className?: string;
}

// A closed select would take a typed character to pick the choice that begins
// with it, so a shortcut pressed after choosing with the pointer (the select keeps
// the focus) would switch the project or a task's state. Here such keys stay the
// page's shortcuts; Space, Enter and the arrows still open the select, and an
// open one still picks by the typed letters.
function keepCharactersForShortcuts(event: KeyboardEvent<HTMLButtonElement>): void {
  if (event.key.length !== 1 || event.key === ' ' || event.ctrlKey || event.metaKey || event.altKey) return;
  handleSingleKey(event.nativeEvent);
  // Skips the select's own type-ahead; the document's handler then sees the key as handled.
  event.preventDefault();
}

export function ChoiceSelect({
  label,
  value,
  choices,
  onChoose,
  placeholder,
  open,
  onOpenChange,
  hint,
  className = 'select-trigger',
}: ChoiceSelectProps) {
  return (
    <Select.Root value={value} onValueChange={onChoose} open={open} onOpenChange={onOpenChange}>
      <Select.Trigger className={className} aria-label={label} onKeyDown={keepCharactersForShortcuts}>
        <Select.Value placeholder={placeholder} />
        {hint}
        <Select.Icon className="select-icon">
          <ChevronDown size={14} aria-hidden />
        </Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content className="menu" position="popper" sideOffset={4}>
          <Select.Viewport>
            {choices.map((choice) => (
              <Select.Item key={choice.value} value={choice.value} className="menu-item choice-item">
                <span className="choice-main">
                  <Select.ItemText>
                    {choice.icon && <span aria-hidden>{choice.icon}</span>}
                    {choice.label}
                    {choice.badge && <span className="project-key">{choice.badge}</span>}
                  </Select.ItemText>
                  <Select.ItemIndicator className="choice-check">
                    <Check size={12} aria-hidden />
                  </Select.ItemIndicator>
                </span>
                {choice.description && <span className="choice-description">{choice.description}</span>}
              </Select.Item>
            ))}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}
