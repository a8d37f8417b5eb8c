// A select of a few fixed choices, each with an optional icon and a second line;
// its open state may be held by the owner (so a key can open it). The page's first
// paint draws the closed select as its trigger alone, as the select draws it (a
// closed select runs the whole of its machinery, its hidden list included, which is
// much of what that paint would otherwise run); the select takes its place right after.
import { Check, ChevronDown } from 'lucide-react';
import { Select } from 'radix-ui';
import type { KeyboardEvent, ReactNode } from 'react';
import { handleSingleKey } from '../keyboard/single_key';
import { useStartPainted } from '../store/page_start';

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
  const startPainted = useStartPainted();
  if (!startPainted && !open) {
    return <ClosedSelect label={label} value={value} choices={choices} placeholder={placeholder} hint={hint} className={className} />;
  }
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

// The closed select's trigger as the select draws it, with the chosen choice's text.
function ClosedSelect({ label, value, choices, placeholder, hint, className }: Omit<ChoiceSelectProps, 'onChoose'>) {
  const chosen = choices.find((choice) => choice.value === value);
  return (
    <button type="button" role="combobox" aria-expanded="false" aria-autocomplete="none" dir="ltr" data-state="closed" className={className} aria-label={label}>
      <span style={{ pointerEvents: 'none' }}>
        {chosen ? (
          <>
            {chosen.icon && <span aria-hidden>{chosen.icon}</span>}
            {chosen.label}
            {chosen.badge && <span className="project-key">{chosen.badge}</span>}
          </>
        ) : (
          placeholder
        )}
      </span>
      {hint}
      <span aria-hidden className="select-icon">
        <ChevronDown size={14} aria-hidden />
      </span>
    </button>
  );
}
