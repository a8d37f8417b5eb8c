// A text field of repository paths, one a line, with folder completion on Tab:
// the folder named by the caret's line is listed and the names that begin with
// the rest of the line are offered below the field.
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { usePendingCaret } from '../components/usePendingCaret';
import { useApp } from '../store/app_store';
import { acceptName, completionRequest, currentLine, matchingNames } from './path_completion';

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

const LIST_MARGIN_PX = 8;
const clampHeight = (px: number) => Math.max(100, Math.min(300, px));

export function PathCompletionField({ value, onChange, onKeyDown, placeholder, rows = 3, style, id, label }: PathCompletionFieldProps) {
  const listDirectory = useApp((state) => state.listDirectory);
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const [open, setOpen] = useState(false);
  const [highlighted, setHighlighted] = useState(0);
  const [maxHeight, setMaxHeight] = useState(300);
  const field = useRef<HTMLTextAreaElement>(null);
  const wrapper = useRef<HTMLDivElement>(null);
  const placeCaret = usePendingCaret(field, value);

  const close = () => {
    setOpen(false);
    setSuggestions([]);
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
    if (request === null) {
      setSuggestions([]);
      return;
    }
    const names = matchingNames(await listDirectory(request.directory), request.prefix);
    setSuggestions(names);
    setHighlighted(0);
    setOpen(names.length > 0);
    if (names.length > 0 && field.current) {
      setMaxHeight(clampHeight(window.innerHeight - field.current.getBoundingClientRect().bottom - LIST_MARGIN_PX));
    }
  }

  function accept(name: string) {
    const caret = field.current?.selectionStart ?? value.length;
    const next = acceptName(value, caret, name);
    close();
    // The caret goes to the end of the new line.
    placeCaret(next.caret);
    onChange(next.text);
  }

  function handleKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    const listing = open && suggestions.length > 0;
    if (listing) {
      const step = { ArrowDown: 1, ArrowUp: -1 }[event.key as 'ArrowDown' | 'ArrowUp'];
      if (step !== undefined) {
        event.preventDefault();
        setHighlighted((index) => (index + step + suggestions.length) % suggestions.length);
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
        return;
      }
    } else if (event.key === 'Tab' && !event.shiftKey) {
      // Tab asks for completion and keeps the focus in the field.
      event.preventDefault();
      void complete(event.currentTarget.selectionStart ?? value.length);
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
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={handleKeyDown}
      />
      {open && (
        <ul className="path-suggestions" role="listbox" aria-label="Path suggestions" style={{ maxHeight }}>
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
