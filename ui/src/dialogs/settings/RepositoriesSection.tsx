// The repositories the open project is bound to: each can be removed, and more
// added with the path completion field. A failed addition shows its message
// here rather than in the error banner.
import { Folder, FolderGit2 } from 'lucide-react';
import { useState } from 'react';
import { Tip } from '../../components/Tip';
import { useApp } from '../../store/app_store';
import { withOwnError } from '../../store/own_error';
import { RepoPathsField } from '../RepoPathsField';
import { pathLines } from '../path_completion';
import { SettingsSection } from './SettingField';

const NO_PROJECT_PATHS: string[] = [];

export function RepositoriesSection({ projectId }: { projectId: string }) {
  const repoPaths = useApp((state) => state.projects.find((project) => project.id === projectId)?.repoPaths ?? NO_PROJECT_PATHS);
  const addProjectRepos = useApp((state) => state.addProjectRepos);
  const removeProjectRepo = useApp((state) => state.removeProjectRepo);
  const [adding, setAdding] = useState(false);
  const [paths, setPaths] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const closeAdder = () => {
    setAdding(false);
    setPaths('');
    setError(null);
  };

  async function add() {
    const lines = pathLines(paths);
    if (lines.length === 0) {
      setAdding(false);
      return;
    }
    setBusy(true);
    setError(null);
    const { error: failure } = await withOwnError(() => addProjectRepos(projectId, lines));
    setBusy(false);
    if (failure === null) closeAdder();
    else setError(failure);
  }

  return (
    <SettingsSection title="Repositories" icon={FolderGit2}>
      <p className="field-note">
        Local git repositories this project is bound to. Corvanite never clones — it points at repos already on disk.
      </p>
      {repoPaths.length === 0 ? (
        <p className="section-note">No repositories bound</p>
      ) : (
        <ul className="repo-list" aria-label="Bound repositories">
          {repoPaths.map((path) => (
            <li key={path} className="repo-row">
              <Folder size={14} aria-hidden />
              <span className="repo-path mono" title={path}>
                {path}
              </span>
              <Tip label="Remove this repository from the project">
                <button type="button" className="button small ghost" aria-label={`Remove ${path}`} onClick={() => void removeProjectRepo(projectId, path)}>
                  Remove
                </button>
              </Tip>
            </li>
          ))}
        </ul>
      )}
      {adding ? (
        <div className="repo-adder">
          <RepoPathsField
            id="add-repository-paths"
            label="Repository paths to add"
            rows={2}
            placeholder="/home/you/dev/another-repo"
            value={paths}
            onChange={setPaths}
            error={error}
          />
          <div className="modal-buttons">
            <button type="button" className="button ghost small" disabled={busy} onClick={closeAdder}>
              Cancel
            </button>
            <button type="button" className="button primary small" disabled={busy} onClick={() => void add()}>
              {busy ? 'Adding…' : 'Add'}
            </button>
          </div>
        </div>
      ) : (
        <button type="button" className="button small" onClick={() => setAdding(true)}>
          Add repository
        </button>
      )}
    </SettingsSection>
  );
}
