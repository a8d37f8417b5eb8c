// "Import from Linear": stores the project's Linear API key, searches Linear
// issues, imports one or all of them as tasks, and brings imported tasks back in
// line with their issues. What was found and said stays while the dialog is closed.
import { Download, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { Modal } from '../../components/Modal';
import { getAppStore } from '../../store/app_store';
import type { LinearIssue } from '../../store/types';
import { labelColor } from '../../views/label_color';
import { BusyButton, counted, IssueRow, Messages, NO_LABEL_COLOR, OutsideLink, Results, SearchBar, SetupForm, useImportState, useStoredOnOpen, type Pill } from './import_parts';

const API_KEY_PAGE = 'https://linear.app/settings/account/security';

function issuePills(issue: LinearIssue): Pill[] {
  const project: Pill[] = issue.project ? [{ key: 'project', name: issue.project.name, color: null }] : [];
  const labels = (issue.labels?.nodes ?? []).map((label) => ({ key: label.id, name: label.name, color: labelColor(label.color, NO_LABEL_COLOR) }));
  return [...project, ...labels];
}

export function LinearImportDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const store = getAppStore().getState();
  const [keyText, setKeyText] = useState('');
  const [hasKey, setHasKey] = useState(false);
  const s = useImportState<LinearIssue>(open);

  useStoredOnOpen(open, store.getLinearApiKey, (stored) => {
    setKeyText(stored);
    setHasKey(true);
  });

  async function saveKey() {
    if (keyText.trim() === '') {
      s.setError('API key cannot be empty');
      return;
    }
    s.setError(null);
    // The key is stored as typed; a failed save stays on the form, its text in the error banner.
    if (await store.setLinearApiKey(keyText)) setHasKey(true);
  }

  async function importIssue(issue: LinearIssue) {
    s.setError(null);
    await s.mark(`import:${issue.id}`, async () => {
      await store.importLinearIssue(issue.id);
      onOpenChange(false);
      s.clearResults();
    });
  }

  async function syncIssue(issue: LinearIssue) {
    s.setError(null);
    s.setSuccess(null);
    const task = await s.mark(`sync:${issue.id}`, () => store.syncLinearIssue(issue.id));
    if (task) s.setSuccess('Synced task to match its Linear issue.');
  }

  return (
    <Modal
      open={open}
      onOpenChange={onOpenChange}
      title="Import from Linear"
      description="Search for Linear issues and import them as Corvanite tasks, or sync already-imported tasks to match their Linear issue"
      className="import-dialog"
    >
      {!hasKey ? (
        <SetupForm
          label="Linear API Key"
          help={
            <>
              Get your API key from <OutsideLink url={API_KEY_PAGE}>Linear Settings</OutsideLink>
            </>
          }
          value={keyText}
          onChange={setKeyText}
          placeholder="Enter your Linear API key"
          masked
          error={s.error}
          saveLabel="Save API Key"
          onSave={() => void saveKey()}
        />
      ) : (
        <>
          <SearchBar
            placeholder="Search Linear issues..."
            query={s.query}
            onQueryChange={s.setQuery}
            searching={s.searching}
            onSearch={() => void s.search(store.searchLinearIssues)}
          >
            <BusyButton
              label="Import All"
              busyLabel="Importing all..."
              busy={s.running.has('importAll')}
              tooltip="Import every issue from your Linear org"
              icon={Download}
              onClick={() =>
                void s.runAll('importAll', store.importAllLinearIssues, (count) =>
                  count === 0 ? 'All Linear issues are already imported.' : `Imported ${counted(count, 'issue')} from Linear.`,
                )
              }
            />
            <BusyButton
              label="Sync to match Linear"
              busyLabel="Syncing all..."
              busy={s.running.has('syncAll')}
              tooltip="Update every already-imported task to match its Linear issue (status, initiative, labels)"
              icon={RefreshCw}
              spinIcon
              onClick={() =>
                void s.runAll('syncAll', store.syncAllLinearIssues, (count) =>
                  count === 0 ? 'All imported tasks already match Linear.' : `Synced ${counted(count, 'task')} to match Linear.`,
                )
              }
            />
          </SearchBar>
          <Messages error={s.error} success={s.success} />
          <Results count={s.results.length} outcome={s.outcome}>
            {s.results.map((issue) => (
              <IssueRow key={issue.id} reference={issue.identifier} title={issue.title} text={issue.description} pills={issuePills(issue)}>
                <BusyButton
                  label="Import"
                  busyLabel="Importing..."
                  busy={s.running.has(`import:${issue.id}`)}
                  tooltip="Import this issue as a new task"
                  onClick={() => void importIssue(issue)}
                />
                <BusyButton
                  label="Sync"
                  busyLabel="Syncing..."
                  busy={s.running.has(`sync:${issue.id}`)}
                  tooltip="Update the already-imported task to match this Linear issue"
                  icon={RefreshCw}
                  spinIcon
                  onClick={() => void syncIssue(issue)}
                />
              </IssueRow>
            ))}
          </Results>
          <button
            type="button"
            className="link-button small import-change"
            onClick={() => {
              setKeyText('');
              setHasKey(false);
            }}
          >
            Change API Key
          </button>
        </>
      )}
    </Modal>
  );
}
