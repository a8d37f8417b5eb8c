// The left column: the project picker with archive and new-project buttons, the
// filters with their counts, the code tree, the tasks that wait for the user,
// the sync indicator and the key hints. Its right edge resizes it.
import { Archive, Folder, Plus, Settings } from 'lucide-react';
import { useMemo, type ReactNode } from 'react';
import { ChoiceSelect, type Choice } from '../components/ChoiceSelect';
import { IconButton } from '../components/IconButton';
import { StateIcon } from '../components/icons';
import { Tip } from '../components/Tip';
import { useDragResize } from '../components/useDragResize';
import { useApp } from '../store/app_store';
import { hasActiveFilter } from '../store/filters';
import { STATE_LABELS, TASK_STATES } from '../store/task_meta';
import { selectInitiativeCounts, selectLabelCounts, selectStateCounts } from '../store/selectors';
import type { Project } from '../store/types';
import { CodeTree } from './CodeTree';
import { NeedsAttention } from './NeedsAttention';
import { SyncIndicator } from './SyncIndicator';
import { labelColors } from './TaskBits';
import { keyHint } from '../keyboard/key_hints';

export const SIDEBAR_MIN_PX = 180;
export const SIDEBAR_MAX_PX = 480;

export function Sidebar() {
  const sidebarWidth = useApp((state) => state.sidebarWidth);
  const setSidebarWidth = useApp((state) => state.setSidebarWidth);
  const projectOpen = useApp((state) => state.currentProjectId !== null);
  const setDialogOpen = useApp((state) => state.setDialogOpen);
  const resize = useDragResize(sidebarWidth, { min: SIDEBAR_MIN_PX, max: SIDEBAR_MAX_PX, sign: 1 }, setSidebarWidth);

  return (
    <aside className="sidebar" aria-label="Sidebar" style={{ width: resize.size }}>
      <div className="sidebar-scroll">
        <ProjectSection />
        {projectOpen && (
          <>
            <FilterSection />
            <InitiativeSection />
            <LabelSection />
            <CodeTree />
          </>
        )}
      </div>
      {/* Outside the scrolling part, so that a waiting request is seen however long the lists above grow. */}
      <NeedsAttention />
      <footer className="sidebar-footer">
        <div className="sidebar-footer-row">
          <button type="button" className="button ghost small" onClick={() => setDialogOpen('settings', true)}>
            <Settings size={14} aria-hidden />
            Settings
          </button>
          <SyncIndicator />
        </div>
        <div className="sidebar-hints">
          <span className="key-hint" title="Open command palette">
            <kbd>{keyHint('Mod+K')}</kbd> commands
          </span>
          <span className="key-hint" title="Search tasks by any content">
            <kbd>/</kbd> search
          </span>
          <span className="key-hint" title="Show keyboard shortcuts">
            <kbd>?</kbd> shortcuts
          </span>
        </div>
      </footer>
      <Tip label="Drag to resize sidebar" side="right">
        <div className="resize-handle vertical" role="separator" aria-orientation="vertical" aria-label="Resize sidebar" onPointerDown={resize.onPointerDown} />
      </Tip>
    </aside>
  );
}

function ProjectSection() {
  const projects = useApp((state) => state.projects);
  const currentProjectId = useApp((state) => state.currentProjectId);
  const openProject = useApp((state) => state.openProject);
  const archiveProject = useApp((state) => state.archiveProject);
  const setDialogOpen = useApp((state) => state.setDialogOpen);
  const active = projects.filter((project) => !project.archived);
  const openNewProject = () => setDialogOpen('newProject', true);

  const archiveCurrent = () => {
    if (currentProjectId && window.confirm('Archive this project? It can be restored from Settings.')) {
      void archiveProject(currentProjectId);
    }
  };

  return (
    <section className="sidebar-section" aria-label="Projects">
      <div className="sidebar-heading-row">
        <h2 className="sidebar-heading">Projects</h2>
        {active.length > 0 && (
          <span className="heading-buttons">
            {currentProjectId !== null && (
              <IconButton label="Archive current project" onClick={archiveCurrent}>
                <Archive size={14} aria-hidden />
              </IconButton>
            )}
            <IconButton label="New project" onClick={openNewProject}>
              <Plus size={14} aria-hidden />
            </IconButton>
          </span>
        )}
      </div>
      {active.length === 0 ? (
        <button type="button" className="button primary wide" onClick={openNewProject}>
          <Plus size={14} aria-hidden />
          New project
        </button>
      ) : (
        <ChoiceSelect
          label="Select project"
          className="project-picker"
          placeholder="Select a project"
          value={active.some((project) => project.id === currentProjectId) ? currentProjectId! : ''}
          choices={active.map(projectChoice)}
          onChoose={(projectId) => projectId !== currentProjectId && void openProject(projectId)}
        />
      )}
    </section>
  );
}

const projectChoice = (project: Project): Choice => ({
  value: project.id,
  label: project.name,
  badge: project.key,
  icon: <Folder size={14} />,
});

interface FilterEntryProps {
  label: string;
  count: number;
  active: boolean;
  onChoose(): void;
  marker?: ReactNode;
}

function FilterEntry({ label, count, active, onChoose, marker }: FilterEntryProps) {
  return (
    <li>
      <button type="button" className={active ? 'filter-entry active' : 'filter-entry'} aria-pressed={active} onClick={onChoose}>
        {marker}
        <span className="filter-label">{label}</span>
        <span className="sidebar-count">{count}</span>
      </button>
    </li>
  );
}

function FilterSection() {
  const taskCount = useApp((state) => state.tasks.length);
  const counts = useApp(selectStateCounts);
  const filters = useApp((state) => state.filters);
  const toggleFilterState = useApp((state) => state.toggleFilterState);
  const clearAllFilters = useApp((state) => state.clearAllFilters);
  const stateCounts = useMemo(() => new Map(counts), [counts]);
  return (
    <section className="sidebar-section" aria-label="Filters">
      <h2 className="sidebar-heading">Filters</h2>
      <ul className="filter-list">
        <FilterEntry label="All tasks" count={taskCount} active={!hasActiveFilter(filters)} onChoose={clearAllFilters} />
        {TASK_STATES.map((state) => (
          <FilterEntry
            key={state}
            label={STATE_LABELS[state]}
            count={stateCounts.get(state) ?? 0}
            active={filters.states.includes(state)}
            onChoose={() => toggleFilterState(state)}
            marker={<StateIcon state={state} />}
          />
        ))}
      </ul>
    </section>
  );
}

// A titled list of values with their counts, hidden when there are none.
function CountSection({
  title,
  counts,
  isActive,
  onChoose,
  marker,
}: {
  title: string;
  counts: [string, number][];
  isActive(name: string): boolean;
  onChoose(name: string): void;
  marker?(name: string): ReactNode;
}) {
  if (counts.length === 0) return null;
  return (
    <section className="sidebar-section" aria-label={title}>
      <h2 className="sidebar-heading">{title}</h2>
      <ul className="filter-list">
        {counts.map(([name, count]) => (
          <FilterEntry
            key={name}
            label={name}
            count={count}
            active={isActive(name)}
            onChoose={() => onChoose(name)}
            marker={marker?.(name)}
          />
        ))}
      </ul>
    </section>
  );
}

// One initiative at a time: choosing the chosen one clears it.
function InitiativeSection() {
  const counts = useApp(selectInitiativeCounts);
  const initiative = useApp((state) => state.filters.initiative);
  const setInitiativeFilter = useApp((state) => state.setInitiativeFilter);
  return (
    <CountSection
      title="Initiatives"
      counts={counts}
      isActive={(name) => initiative === name}
      onChoose={(name) => setInitiativeFilter(initiative === name ? null : name)}
    />
  );
}

function LabelSection() {
  const counts = useApp(selectLabelCounts);
  const chosen = useApp((state) => state.filters.labels);
  const toggleFilterLabel = useApp((state) => state.toggleFilterLabel);
  const labels = useApp((state) => state.labels);
  const colorOf = useMemo(() => labelColors(labels), [labels]);
  return (
    <CountSection
      title="Labels"
      counts={counts}
      isActive={(name) => chosen.includes(name)}
      onChoose={toggleFilterLabel}
      marker={(name) => <span className="label-dot" style={{ background: colorOf(name) }} aria-hidden />}
    />
  );
}
