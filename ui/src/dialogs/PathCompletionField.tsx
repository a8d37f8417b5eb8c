// A text field of repository paths, one a line, with folder completion on Tab:
// the folder named by the caret's line is listed and the folders whose names begin
// with the rest of the line are offered beside the field, inside its dialog.
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { usePendingCaret } from '../components/usePendingCaret';
import { useApp } from '../store/app_store';
import { acceptName, completionRequest, currentLine, listPlacement, matchingFolders } from './path_completion';

interface PathCompletionFieldProps {
  value: string;
  onChange(value: string): void;
  onKeyDown?(event: KeyboardEvent<HTMLTextAreaElement>): void;
  placeholder?: string;
  rows?: number;
  style?: CSSProperties;
  id?: string;
  // The field's name where no visible label names it.
  label?: string;
}

// A line is settled when the last Tab finished with it: a folder was accepted into
// it, it had nothing to offer, or its list was closed with Escape. Tab on a
// settled line moves the focus on, so the field can always be left forward.
interface SettledLine {
  start: number;
  line: string;
}

export function PathCompletionField({ value, onChange, onKeyDown, placeholder, rows = 3, style, id, label }: PathCompletionFieldProps) {
  const listDirectory = useApp((state) => state.listDirectory);
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const [open, setOpen] = useState(false);
  const [highlighted, setHighlighted] = useState(0);
  const [placement, setPlacement] = useState({ above: false, maxHeight: 300 });
  const settled = useRef<SettledLine | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const wrapper = useRef<HTMLDivElement>(null);
  const placeCaret = usePendingCaret(field, value);

  const close = () => {
    setOpen(false);
    setSuggestions([]);
  };
  const settle = (text: string, caret: number) => {
    const { start, line } = currentLine(text, caret);
    settled.current = { start, line };
  };
  const isSettled = (caret: number) => {
    const { start, line } = currentLine(value, caret);
    return settled.current !== null && settled.current.start === start && settled.current.line === line;
  };

  // A click outside the field and its list closes the list.
  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: PointerEvent) => {
      if (!wrapper.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', closeOutside);
    return () => document.removeEventListener('pointerdown', closeOutside);
  }, [open]);

  async function complete(caret: number) {
    const request = completionRequest(currentLine(value, caret).line);
    const names = request === null ? [] : matchingFolders(await listDirectory(request.directory), request.prefix);
    setSuggestions(names);
    setHighlighted(0);
    setOpen(names.length > 0);
    if (names.length === 0) {
      settle(value, caret);
      return;
    }
    const area = field.current;
    if (!area) return;
    // The list stays inside the dialog that holds the field.
    const dialog = area.closest('.modal');
    const bounds = dialog ? dialog.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    setPlacement(listPlacement(area.getBoundingClientRect(), bounds));
  }

  function accept(name: string) {
    const caret = field.current?.selectionStart ?? value.length;
    const next = acceptName(value, caret, name);
    close();
    settle(next.text, next.caret);
    // The caret goes to the end of the new line.
    placeCaret(next.caret);
    onChange(next.text);
  }

  function handleKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    const listing = open && suggestions.length > 0;
    const caret = event.currentTarget.selectionStart ?? value.length;
    if (listing) {
      const step = { ArrowDown: 1, ArrowUp: -1 }[event.key as 'ArrowDown' | 'ArrowUp'];
      if (step !== undefined) {
        event.preventDefault();
        setHighlighted((index) => (index + step + suggestions.length) % suggestions.length);
        return;
      }
      if (event.key === 'Tab' && event.shiftKey) {
        // Backwards out of the field, accepting nothing.
        close();
        return;
      }
      if (event.key === 'Enter' || event.key === 'Tab') {
        event.preventDefault();
        accept(suggestions[highlighted]);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setOpen(false);
        settle(value, caret);
        return;
      }
    } else if (event.key === 'Tab' && !event.shiftKey && !isSettled(caret)) {
      // Tab asks for completion and keeps the focus in the field.
      event.preventDefault();
      void complete(caret);
      return;
    }
    onKeyDown?.(event);
  }

  return (
    <div ref={wrapper} className="path-field">
      <textarea
        ref={field}
        id={id}
        aria-label={label}
        className="text-input path-input"
        rows={rows}
        style={style}
        placeholder={placeholder}
        value={value}
        spellCheck={false}
        data-suggestions-open={open ? 'true' : undefined}
        aria-autocomplete="list"
        aria-expanded={open}
        onChange={(event) => {
          // What is typed is new to complete.
          settled.current = null;
          onChange(event.target.value);
        }}
        onKeyDown={handleKeyDown}
      />
      {open && (
        <ul
          className={placement.above ? 'path-suggestions above' : 'path-suggestions'}
          role="listbox"
          aria-label="Path suggestions"
          style={{ maxHeight: placement.maxHeight }}
        >
          {suggestions.length === 0 && <li className="path-empty">No matches</li>}
          {suggestions.map((name, index) => (
            <li
              key={name}
              role="option"
              aria-selected={index === highlighted}
              className={index === highlighted ? 'path-suggestion highlighted' : 'path-suggestion'}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => accept(name)}
            >
              {name}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
