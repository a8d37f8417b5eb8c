// "New project": a name, a key and the repositories the project is bound to.
// A failed creation shows its message here rather than in the error banner.
import { useState } from 'react';
import { Modal } from '../components/Modal';
import { useApp } from '../store/app_store';
import { withOwnError } from '../store/own_error';
import { RepoPathsField } from './RepoPathsField';
import { pathLines } from './path_completion';
import { MAX_KEY_LENGTH, suggestKey } from './project_key';

const PATH_PLACEHOLDER = '/home/you/dev/web-frontend\n/home/you/dev/payments-api';

export function NewProjectDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const createProject = useApp((state) => state.createProject);
  const [name, setName] = useState('');
  const [key, setKey] = useState('');
  const [paths, setPaths] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const reset = () => {
    setName('');
    setKey('');
    setPaths('');
    setError(null);
  };

  // While the key is empty, the name suggests one.
  const changeName = (next: string) => {
    setName(next);
    if (key !== '') return;
    const suggested = suggestKey(next);
    if (suggested !== null) setKey(suggested);
  };

  async function create() {
    setBusy(true);
    setError(null);
    const { error: failure } = await withOwnError(() => createProject(name.trim(), key.trim(), pathLines(paths)));
    setBusy(false);
    if (failure === null) {
      reset();
      onOpenChange(false);
      return;
    }
    setError(failure);
  }

  const canCreate = name.trim() !== '' && key.trim().length >= 2 && !busy;
  return (
    <Modal
      open={open}
      onOpenChange={(next) => {
        // Dismissed by Escape, a click outside or the close control: start afresh next time.
        if (!next) reset();
        onOpenChange(next);
      }}
      title="New project"
      description="Bind a project to one or more local git repositories. Corvanite never clones — it points at repos already on disk."
      className="new-project-dialog"
    >
      <form
        className="form"
        onSubmit={(event) => {
          event.preventDefault();
          if (canCreate) void create();
        }}
      >
        <label className="field-label" htmlFor="new-project-name">
          Name
        </label>
        <input
          id="new-project-name"
          className="text-input"
          autoFocus
          placeholder="Checkout revamp"
          value={name}
          onChange={(event) => changeName(event.target.value)}
        />
        <label className="field-label" htmlFor="new-project-key">
          Key
        </label>
        <input
          id="new-project-key"
          className="text-input mono"
          placeholder="CVN"
          maxLength={MAX_KEY_LENGTH}
          value={key}
          onChange={(event) => setKey(event.target.value.toUpperCase())}
        />
        <p className="field-note">2–10 letters. Used in task ids like {key || 'CVN'}-1.</p>
        <label className="field-label" htmlFor="new-project-paths">
          Repository paths
        </label>
        <RepoPathsField id="new-project-paths" rows={3} placeholder={PATH_PLACEHOLDER} value={paths} onChange={setPaths} error={error} />
        <div className="modal-buttons">
          <button type="button" className="button ghost" disabled={busy} onClick={() => onOpenChange(false)}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={!canCreate}>
            {busy ? 'Creating…' : 'Create project'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
