// The pieces both issue-import dialogs are made of: the setup form (a stored key
// or repository), the search bar, the message boxes, the result rows with their
// label pills, and the busy state of their actions.
import { ExternalLink, LoaderCircle, type LucideIcon } from 'lucide-react';
import { useEffect, useId, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Tip } from '../../components/Tip';
import { openExternalLink } from '../../store/open_link';

export const NO_LABEL_COLOR = '#6b7280';

// "n issue(s)", with the plural unless the count is 1.
export const counted = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;

// Enter without Shift runs the field's action.
export const onEnter = (action: () => void) => (event: KeyboardEvent) => {
  if (event.key === 'Enter' && !event.shiftKey) {
    event.preventDefault();
    action();
  }
};

export function OutsideLink({ url, children }: { url: string; children: ReactNode }) {
  return (
    <button type="button" className="link-button" onClick={() => openExternalLink(url)}>
      {children}
      <ExternalLink size={12} aria-hidden />
    </button>
  );
}

interface SetupFormProps {
  label: string;
  help: ReactNode;
  value: string;
  onChange(value: string): void;
  placeholder: string;
  masked?: boolean;
  mono?: boolean;
  error: string | null;
  saveLabel: string;
  onSave(): void;
}

export function SetupForm({ label, help, value, onChange, placeholder, masked, mono, error, saveLabel, onSave }: SetupFormProps) {
  const id = useId();
  return (
    <div className="form">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <p className="field-note">{help}</p>
      <input
        id={id}
        className={mono ? 'text-input mono' : 'text-input'}
        type={masked ? 'password' : 'text'}
        placeholder={placeholder}
        value={value}
        autoFocus
        data-autofocus
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onEnter(onSave)}
      />
      {error && <p className="import-box import-error">{error}</p>}
      <div className="modal-buttons">
        <button type="button" className="button primary" disabled={value.trim() === ''} onClick={onSave}>
          {saveLabel}
        </button>
      </div>
    </div>
  );
}

interface BusyButtonProps {
  label: string;
  busyLabel: string;
  busy: boolean;
  tooltip: string;
  icon?: LucideIcon;
  // The icon turns while busy instead of giving way to a spinner.
  spinIcon?: boolean;
  onClick(): void;
}

// A button that is disabled and relabelled while its own action runs.
export function BusyButton({ label, busyLabel, busy, tooltip, icon: Icon, spinIcon, onClick }: BusyButtonProps) {
  const BusyIcon = spinIcon && Icon ? Icon : LoaderCircle;
  return (
    <Tip label={tooltip}>
      <button type="button" className="button small" disabled={busy} onClick={onClick}>
        {busy ? <BusyIcon size={13} className="activity-spinner" aria-hidden /> : Icon && <Icon size={13} aria-hidden />}
        {busy ? busyLabel : label}
      </button>
    </Tip>
  );
}

interface SearchBarProps {
  placeholder: string;
  query: string;
  onQueryChange(query: string): void;
  searching: boolean;
  onSearch(): void;
  children: ReactNode;
}

export function SearchBar({ placeholder, query, onQueryChange, searching, onSearch, children }: SearchBarProps) {
  return (
    <div className="import-search">
      <input
        className="text-input"
        aria-label={placeholder}
        placeholder={placeholder}
        value={query}
        autoFocus
        onChange={(event) => onQueryChange(event.target.value)}
        onKeyDown={onEnter(onSearch)}
      />
      <button type="button" className="button" disabled={searching || query.trim() === ''} onClick={onSearch}>
        {searching ? 'Searching...' : 'Search'}
      </button>
      <div className="import-bulk">{children}</div>
    </div>
  );
}

export function Messages({ error, success }: { error: string | null; success: string | null }) {
  return (
    <>
      {error && <p className="import-box import-error">{error}</p>}
      {success && <p className="import-box import-success">{success}</p>}
    </>
  );
}

export interface Pill {
  key: string;
  name: string;
  color: string | null;
}

interface IssueRowProps {
  reference: string;
  title: string;
  text: string | null;
  pills: Pill[];
  children: ReactNode;
}

export function IssueRow({ reference, title, text, pills, children }: IssueRowProps) {
  return (
    <li className="import-row">
      <div className="import-row-main">
        <div className="import-row-title">
          <span className="mono muted">{reference}</span> <span>{title}</span>
        </div>
        {text && <p className="import-row-text">{text}</p>}
        {pills.length > 0 && (
          <div className="label-pills">
            {pills.map((pill) => (
              <span key={pill.key} className={pill.color === null ? 'label-pill import-project-pill' : 'label-pill'} style={pill.color === null ? undefined : { background: pill.color }}>
                {pill.name}
              </span>
            ))}
          </div>
        )}
      </div>
      <div className="import-row-buttons">{children}</div>
    </li>
  );
}

export function Results({ count, searching, children }: { count: number; searching: boolean; children: ReactNode }) {
  if (count === 0) return <p className="section-note">{searching ? 'Searching...' : 'No issues found. Try a different search term.'}</p>;
  return <ul className="import-results">{children}</ul>;
}

// Every opening reads the stored key or repository afresh; a non-empty answer
// that comes back while the dialog is still open is applied.
export function useStoredOnOpen(open: boolean, read: () => Promise<string | null>, apply: (stored: string) => void): void {
  useEffect(() => {
    if (!open) return;
    let shown = true;
    void read().then((stored) => shown && stored && apply(stored));
    return () => {
      shown = false;
    };
    // Only an opening reads; the read and apply functions are the dialog's own.
  }, [open]);
}

// The state both dialogs keep while closed: the query and its results, the
// messages, and which actions run (a set of marks, so several can run at once).
export function useImportState<Issue>() {
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<Issue[]>([]);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());

  // Runs one action under its mark, cleared whatever the outcome.
  async function mark<T>(name: string, work: () => Promise<T>): Promise<T> {
    setRunning((marks) => new Set(marks).add(name));
    try {
      return await work();
    } finally {
      setRunning((marks) => {
        const next = new Set(marks);
        next.delete(name);
        return next;
      });
    }
  }

  async function search(find: (query: string) => Promise<Issue[] | null>) {
    if (query.trim() === '') return;
    setSearching(true);
    setError(null);
    try {
      setResults((await find(query)) ?? []);
    } finally {
      setSearching(false);
    }
  }

  // Import all or sync all: a count comes back, or nothing after a failure.
  async function runAll(name: string, work: () => Promise<number | null>, message: (count: number) => string) {
    setError(null);
    setSuccess(null);
    const count = await mark(name, work);
    if (count !== null) setSuccess(message(count));
  }

  function clearResults() {
    setQuery('');
    setResults([]);
  }

  return { query, setQuery, results, searching, search, error, setError, success, setSuccess, running, mark, runAll, clearResults };
}
