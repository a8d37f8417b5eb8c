// "Settings": the Anthropic API key, the open project's repositories, agent
// settings, cloud sync and issue imports, and the archived projects. Each setting
// is saved on its own when it is committed; the sections load afresh at each
// opening and for each project.
import { Archive, CircleDot, KeyRound, ListTodo, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { Modal } from '../components/Modal';
import { Tip } from '../components/Tip';
import { useApp, useDialogFlag } from '../store/app_store';
import { selectCurrentProject } from '../store/selectors';
import { GithubImportDialog } from './imports/GithubImportDialog';
import { LinearImportDialog } from './imports/LinearImportDialog';
import { AgentModelSection, AutoAcceptSection, SandboxSection, TerminalSection } from './settings/AgentSettings';
import { CloudSyncSection } from './settings/CloudSyncSection';
import { RepositoriesSection } from './settings/RepositoriesSection';
import { SettingsSection, TextSetting } from './settings/SettingField';

function ApiKeySection() {
  return (
    <SettingsSection title="Anthropic API key" icon={KeyRound}>
      <p className="field-note">Powers AI features like tool-call descriptions. Stored locally and used across all projects.</p>
      <TextSetting name="anthropicApiKey" projectId={null} label="Anthropic API key" placeholder="sk-ant-…" mono masked />
    </SettingsSection>
  );
}

function ArchivedProjectsSection() {
  const projects = useApp((state) => state.projects);
  const unarchiveProject = useApp((state) => state.unarchiveProject);
  const archived = projects.filter((project) => project.archived);
  return (
    <SettingsSection title="Archived Projects" icon={Archive}>
      {archived.length === 0 ? (
        <p className="section-note">No archived projects</p>
      ) : (
        <ul className="repo-list" aria-label="Archived projects">
          {archived.map((project) => (
            <li key={project.id} className="repo-row">
              <span className="repo-path">
                {project.name} <span className="project-key">{project.key}</span>
              </span>
              <Tip label="Restore this project">
                <button type="button" className="button small" aria-label={`Restore ${project.name}`} onClick={() => void unarchiveProject(project.id)}>
                  Restore
                </button>
              </Tip>
            </li>
          ))}
        </ul>
      )}
    </SettingsSection>
  );
}

// Opens one of the Settings dialog's own import dialogs, on top of it.
function ImportSection({ title, icon, button, onOpen }: { title: string; icon: LucideIcon; button: string; onOpen(): void }) {
  return (
    <SettingsSection title={title} icon={icon}>
      <button type="button" className="button small" onClick={onOpen}>
        {button}
      </button>
    </SettingsSection>
  );
}

export function SettingsDialog() {
  const [open, setOpen] = useDialogFlag('settings');
  const project = useApp(selectCurrentProject);
  const projectId = project?.id ?? null;
  const [linearOpen, setLinearOpen] = useState(false);
  const [githubOpen, setGithubOpen] = useState(false);
  return (
    <>
      <Modal
        open={open}
        onOpenChange={setOpen}
        title="Settings"
        description="Manage your Corvanite settings and archived projects"
        className="settings-dialog"
      >
        <div className="settings-body" key={projectId ?? ''}>
          <ApiKeySection />
          {projectId !== null && (
            <>
              <RepositoriesSection projectId={projectId} />
              <AgentModelSection projectId={projectId} />
              <SandboxSection projectId={projectId} />
              <AutoAcceptSection projectId={projectId} />
              <TerminalSection projectId={projectId} />
              <CloudSyncSection projectId={projectId} />
              <ImportSection title="Import from Linear" icon={ListTodo} button="Import Linear Issues" onOpen={() => setLinearOpen(true)} />
              <ImportSection title="Import from GitHub" icon={CircleDot} button="Import GitHub Issues" onOpen={() => setGithubOpen(true)} />
            </>
          )}
          <ArchivedProjectsSection />
        </div>
      </Modal>
      {/* The Settings dialog's own pair of import dialogs, kept with their state for the life of the page. */}
      <LinearImportDialog open={linearOpen} onOpenChange={setLinearOpen} />
      <GithubImportDialog open={githubOpen} onOpenChange={setGithubOpen} />
    </>
  );
}
