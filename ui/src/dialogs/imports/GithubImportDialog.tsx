// "Import from GitHub": stores the project's GitHub repository, searches its
// issues and imports one or all of them as tasks (through the gh tool). What was
// found and said stays while the dialog is closed.
import { Download } from 'lucide-react';
import { useState } from 'react';
import { Modal } from '../../components/Modal';
import { getAppStore } from '../../store/app_store';
import type { GithubIssue } from '../../store/types';
import { labelColor } from '../../views/label_color';
import { BusyButton, counted, IssueRow, Messages, NO_LABEL_COLOR, OutsideLink, Results, SearchBar, SetupForm, useImportState, useStoredOnOpen } from './import_parts';

const GH_CLI_PAGE = 'https://cli.github.com';

export function GithubImportDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const store = getAppStore().getState();
  const [repoText, setRepoText] = useState('');
  const [hasRepo, setHasRepo] = useState(false);
  const s = useImportState<GithubIssue>(open);

  useStoredOnOpen(open, store.getGithubRepo, (stored) => {
    setRepoText(stored);
    setHasRepo(true);
  });

  async function saveRepo() {
    const repo = repoText.trim();
    if (repo === '') {
      s.setError('Repository cannot be empty');
      return;
    }
    if (!repo.includes('/')) {
      s.setError('Use the owner/repo format, e.g. octocat/hello-world');
      return;
    }
    s.setError(null);
    setRepoText(repo);
    // A failed save stays on the form, its text in the error banner.
    if (await store.setGithubRepo(repo)) setHasRepo(true);
  }

  async function importIssue(issue: GithubIssue) {
    s.setError(null);
    await s.mark(`import:${issue.number}`, async () => {
      await store.importGithubIssue(issue.number);
      onOpenChange(false);
      s.clearResults();
    });
  }

  return (
    <Modal open={open} onOpenChange={onOpenChange} title="Import from GitHub" description="Search for GitHub issues and import them as Corvanite tasks" className="import-dialog">
      {!hasRepo ? (
        <SetupForm
          label="GitHub repository"
          help={
            <>
              Corvanite uses your <OutsideLink url={GH_CLI_PAGE}>GitHub CLI</OutsideLink> login (run <code>gh auth login</code>).
            </>
          }
          value={repoText}
          onChange={setRepoText}
          placeholder="owner/repo"
          mono
          error={s.error}
          saveLabel="Save repository"
          onSave={() => void saveRepo()}
        />
      ) : (
        <>
          <SearchBar
            placeholder="Search GitHub issues..."
            query={s.query}
            onQueryChange={s.setQuery}
            searching={s.searching}
            onSearch={() => void s.search(store.searchGithubIssues)}
          >
            <BusyButton
              label="Import All"
              busyLabel="Importing all..."
              busy={s.running.has('importAll')}
              tooltip="Import every issue from this repository"
              icon={Download}
              onClick={() =>
                void s.runAll('importAll', store.importAllGithubIssues, (count) =>
                  count === 0 ? 'All GitHub issues are already imported.' : `Imported ${counted(count, 'issue')} from GitHub.`,
                )
              }
            />
          </SearchBar>
          <Messages error={s.error} success={s.success} />
          <Results count={s.results.length} outcome={s.outcome}>
            {s.results.map((issue) => (
              <IssueRow
                key={issue.number}
                reference={`#${issue.number}`}
                title={issue.title}
                text={issue.body}
                pills={issue.labels.map((label) => ({ key: label.name, name: label.name, color: labelColor(`#${label.color}`, NO_LABEL_COLOR) }))}
              >
                <BusyButton
                  label="Import"
                  busyLabel="Importing..."
                  busy={s.running.has(`import:${issue.number}`)}
                  tooltip="Import this issue"
                  onClick={() => void importIssue(issue)}
                />
              </IssueRow>
            ))}
          </Results>
          <button type="button" className="link-button small import-change" onClick={() => setHasRepo(false)}>
            Change repository
          </button>
        </>
      )}
    </Modal>
  );
}
