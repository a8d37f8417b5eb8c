// The short command lists of the dialogs a key opens (the palette's root, status
// and project pages, the status and priority pickers): entries in groups, ranked by
// fuzzy match on each key (the groups by their best entry), the first one
// highlighted. The field keeps the focus and drives the highlight, as on the jump
// page. Plain rows: these lists hold a dozen entries, so they mount with the dialog
// at the cost of a few elements, and nothing is measured while they do.
import { defaultFilter } from 'cmdk';
import { Dialog, VisuallyHidden } from 'radix-ui';
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { ModalLayer } from '../components/ModalLayer';
import { useFieldDrivesList, virtualRowId } from '../components/VirtualRows';

export interface CommandEntry {
  // What the typed text is matched on, and what the row shows without `content`.
  value: string;
  keywords?: string[];
  // Always shown, first of its group, whatever is typed (the create entries).
  pinned?: boolean;
  // The value the list's subject has now (a picker's task), marked for assistive technology.
  current?: boolean;
  hint?: string;
  content?: ReactNode;
  onSelect(): void;
}

export interface CommandGroup {
  // None for a list of one group.
  heading?: string;
  entries: CommandEntry[];
}

// The groups and entries that match `text`, best first; all of them, in their own
// order, while nothing is typed.
export function rankCommands(groups: readonly CommandGroup[], text: string): CommandGroup[] {
  if (text === '') return groups.filter((group) => group.entries.length > 0);
  const ranked = groups.map((group) => {
    const scored = group.entries
      .map((entry) => ({ entry, score: entry.pinned ? 1 : defaultFilter(entry.value, text, entry.keywords) }))
      .filter(({ score }) => score > 0)
      .sort((a, b) => b.score - a.score);
    return { group: { heading: group.heading, entries: scored.map(({ entry }) => entry) }, best: scored[0]?.score ?? 0 };
  });
  return ranked
    .filter(({ best }) => best > 0)
    .sort((a, b) => b.best - a.best)
    .map(({ group }) => group);
}

interface CommandListProps {
  listId: string;
  field: RefObject<HTMLInputElement | null>;
  text: string;
  groups: readonly CommandGroup[];
  // Shown when nothing matches.
  empty?: ReactNode;
}

export function CommandList({ listId, field, text, groups, empty }: CommandListProps) {
  const ranked = rankCommands(groups, text);
  const entries = ranked.flatMap((group) => group.entries);
  // The highlight belongs to one text; each key starts it on the first entry.
  const [highlight, setHighlight] = useState({ of: text, index: 0 });
  const highlighted = highlight.of === text ? Math.min(highlight.index, entries.length - 1) : 0;
  // Only a key's move scrolls: the opening measures nothing.
  const scrollWanted = useRef(false);

  const moveTo = (index: number) => {
    scrollWanted.current = true;
    setHighlight({ of: text, index });
  };
  useFieldDrivesList(field, listId, entries.length, highlighted, moveTo, (index) => entries[index].onSelect());
  useLayoutEffect(() => {
    if (!scrollWanted.current) return;
    scrollWanted.current = false;
    document.getElementById(virtualRowId(listId, highlighted))?.scrollIntoView({ block: 'nearest' });
  }, [listId, highlighted]);

  let index = 0;
  return (
    <div id={listId} role="listbox" aria-label="Suggestions" className="picker-list">
      {entries.length === 0 && empty !== undefined && <div className="picker-empty">{empty}</div>}
      {ranked.map((group) => (
        <div key={group.heading ?? ''} role="group" aria-label={group.heading} className="picker-group">
          {group.heading !== undefined && (
            <div cmdk-group-heading="" aria-hidden>
              {group.heading}
            </div>
          )}
          {group.entries.map((entry) => {
            const at = index++;
            return (
              <div
                key={entry.value}
                id={virtualRowId(listId, at)}
                role="option"
                aria-selected={at === highlighted}
                aria-current={entry.current ? 'true' : undefined}
                data-selected={at === highlighted}
                className="picker-item"
                // The field keeps the focus: a press on a row must not take it.
                onMouseDown={(event) => event.preventDefault()}
                onMouseMove={() => at !== highlighted && setHighlight({ of: text, index: at })}
                onClick={entry.onSelect}
              >
                {entry.content ?? entry.value}
                {entry.hint && <kbd className="item-hint">{entry.hint}</kbd>}
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}

// The field of a command list: it keeps the focus while the list is shown.
export function CommandField(props: { field: RefObject<HTMLInputElement | null>; label: string; placeholder: string; text: string; onText(text: string): void }) {
  return (
    <input
      ref={props.field}
      className="picker-input"
      role="combobox"
      aria-label={props.label}
      aria-expanded
      aria-autocomplete="list"
      autoComplete="off"
      autoCorrect="off"
      spellCheck={false}
      placeholder={props.placeholder}
      value={props.text}
      onChange={(event) => props.onText(event.target.value)}
    />
  );
}

// The field takes the focus as the dialog opens (its own autoFocus is not enough
// when the dialog opens over another, whose focus trap would take it back); the
// dialog is in view, so the focus need not lay the page out to scroll to it.
function focusField(event: Event): void {
  const field = (event.target as HTMLElement).querySelector<HTMLInputElement>('input.picker-input');
  if (!field) return;
  event.preventDefault();
  field.focus({ preventScroll: true });
}

// The dialog of a command list: a field (class "picker-input") over the list, named
// by `label`, with no title of its own on screen.
export function CommandDialog({ open, onOpenChange, label, className, children }: { open: boolean; onOpenChange(open: boolean): void; label: string; className: string; children: ReactNode }) {
  return (
    <ModalLayer open={open} onOpenChange={onOpenChange} className={className} aria-describedby={undefined} onOpenAutoFocus={focusField}>
      <VisuallyHidden.Root asChild>
        <Dialog.Title>{label}</Dialog.Title>
      </VisuallyHidden.Root>
      {children}
    </ModalLayer>
  );
}
