// The pieces both issue-import dialogs are made of: the setup form (a stored key
// or repository), the search bar, the message boxes, the results (or how the search
// failed) with their label pills, and the busy state of their actions.
import { ExternalLink, LoaderCircle, type LucideIcon } from 'lucide-react';
import { useEffect, useEffectEvent, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { errorText } from '../../bridge/transport';
import { Tip } from '../../components/Tip';
import { openExternalLink } from '../../store/open_link';
import { searchFailureReason } from './search_failure';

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
      {error && (
        <p className="import-box import-error" role="alert">
          {error}
        </p>
      )}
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
      {error && (
        <p className="import-box import-error" role="alert">
          {error}
        </p>
      )}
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

// How the last search went: none made yet, under way, answered, or failed with
// the back end's text.
export type SearchOutcome = { kind: 'none' } | { kind: 'searching' } | { kind: 'found' } | { kind: 'failed'; text: string };

// A failed search says so, with the service's reason; its whole text one click away.
function SearchFailure({ text }: { text: string }) {
  const [details, setDetails] = useState(false);
  const reason = searchFailureReason(text);
  return (
    <div className="import-box import-error" role="alert">
      <p className="import-failure-line">
        Search failed: {reason}
        {reason !== text && (
          <button type="button" className="link-button small" aria-expanded={details} onClick={() => setDetails(!details)}>
            {details ? 'Hide details' : 'Details'}
          </button>
        )}
      </p>
      {details && <pre className="import-failure-text">{text}</pre>}
    </div>
  );
}

// "No issues found" only after a search that answered with nothing.
export function Results({ count, outcome, children }: { count: number; outcome: SearchOutcome; children: ReactNode }) {
  if (outcome.kind === 'failed') return <SearchFailure key={outcome.text} text={outcome.text} />;
  if (count > 0) return <ul className="import-results">{children}</ul>;
  if (outcome.kind === 'searching') return <p className="section-note">Searching...</p>;
  if (outcome.kind === 'found') return <p className="section-note">No issues found. Try a different search term.</p>;
  return null;
}

// Every opening reads the stored key or repository afresh; a non-empty answer
// that comes back while the dialog is still open is applied. Only an opening reads:
// the dialog passes new read and apply functions at every drawing, and the latest
// ones are used.
export function useStoredOnOpen(open: boolean, read: () => Promise<string | null>, apply: (stored: string) => void): void {
  const readStored = useEffectEvent(read);
  const applyStored = useEffectEvent(apply);
  useEffect(() => {
    if (!open) return;
    let shown = true;
    void readStored().then((stored) => shown && stored && applyStored(stored));
    return () => {
      shown = false;
    };
  }, [open]);
}

// The state both dialogs keep while closed: the query, its results and how the
// search went, the messages, and which actions run (a set of marks, so several can
// run at once). Closing the dialog abandons a search under way: its late answer
// changes nothing.
export function useImportState<Issue>(open: boolean) {
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<Issue[]>([]);
  const [outcome, setOutcome] = useState<SearchOutcome>({ kind: 'none' });
  const latestSearch = useRef(0);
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

  useEffect(() => {
    if (open) return;
    latestSearch.current += 1;
    setOutcome((last) => (last.kind === 'searching' ? { kind: 'none' } : last));
  }, [open]);

  // The newest search alone may show its answer.
  async function search(find: (query: string) => Promise<Issue[]>) {
    if (query.trim() === '') return;
    const ticket = ++latestSearch.current;
    setOutcome({ kind: 'searching' });
    setError(null);
    try {
      const found = await find(query);
      if (ticket !== latestSearch.current) return;
      setResults(found);
      setOutcome({ kind: 'found' });
    } catch (failure) {
      if (ticket !== latestSearch.current) return;
      setResults([]);
      setOutcome({ kind: 'failed', text: errorText(failure) });
    }
  }

  // Import all or sync all: a count comes back, or the failure's text, shown here.
  async function runAll(name: string, work: () => Promise<number>, message: (count: number) => string) {
    setError(null);
    setSuccess(null);
    try {
      setSuccess(message(await mark(name, work)));
    } catch (failure) {
      setError(errorText(failure));
    }
  }

  function clearResults() {
    setQuery('');
    setResults([]);
    setOutcome({ kind: 'none' });
  }

  const searching = outcome.kind === 'searching';
  return { query, setQuery, results, outcome, searching, search, error, setError, success, setSuccess, running, mark, runAll, clearResults };
}
