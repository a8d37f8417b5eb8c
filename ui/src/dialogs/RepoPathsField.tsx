// Repository paths, one a line, with folder completion on Tab, the note on how to
// fill it in, and the failure of the last attempt to use them.
import { PathCompletionField } from './PathCompletionField';

interface RepoPathsFieldProps {
  id: string;
  rows: number;
  placeholder: string;
  value: string;
  onChange(value: string): void;
  error: string | null;
  label?: string;
}

export function RepoPathsField({ error, ...field }: RepoPathsFieldProps) {
  return (
    <>
      <PathCompletionField {...field} style={{ fontFamily: 'var(--font-mono)' }} />
      <p className="field-note">One absolute path per line. Press Tab for autocomplete; once a line is complete, Tab moves on.</p>
      {error !== null && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </>
  );
}
