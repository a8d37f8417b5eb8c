// The sidebar's "Code" section: the open project's files and folders that tasks
// reference, each with its count of tasks; choosing one filters by that area.
import { ChevronDown, ChevronRight, File, Folder } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { Tip } from '../components/Tip';
import { useApp } from '../store/app_store';
import { inNextTask } from '../store/next_task';
import { whenStartPainted } from '../store/page_start';
import type { CodeTreeNode, TaskSummary } from '../store/types';

type LoadState = 'loading' | 'ready' | 'error';

interface TreeLoad {
  projectId: string | null;
  nodes: CodeTreeNode[];
  state: LoadState;
}

// Whether two task lists hold the same tasks with the same code references, in
// whatever order (a change elsewhere moves a task to the top of the list). A read or
// an edit keeps the list's own value of every field it left as it was, so an
// unchanged reference list is the same array.
function sameCodeRefs(a: readonly TaskSummary[], b: readonly TaskSummary[]): boolean {
  if (a.length !== b.length) return false;
  let index = 0;
  while (index < a.length && a[index].id === b[index].id && a[index].codeRefs === b[index].codeRefs) index++;
  if (index === a.length) return true;
  const refsOf = new Map<string, TaskSummary['codeRefs']>();
  for (let rest = index; rest < a.length; rest++) refsOf.set(a[rest].id, a[rest].codeRefs);
  for (let rest = index; rest < b.length; rest++) {
    if (refsOf.get(b[rest].id) !== b[rest].codeRefs) return false;
  }
  return true;
}

// Counts the changes of the task list that can change the tree: a task that comes
// or goes, or whose code references change; a rename, say, does not.
function useCodeRefsVersion(): number {
  const tasks = useApp((state) => state.tasks);
  const seen = useRef({ tasks, version: 0 });
  if (seen.current.tasks !== tasks) {
    const { version } = seen.current;
    seen.current = { tasks, version: sameCodeRefs(seen.current.tasks, tasks) ? version : version + 1 };
  }
  return seen.current.version;
}

// Reloads whenever the project changes, or its task list in a way that can change
// the tree. A reload of the same project keeps showing the old tree meanwhile, and
// after one success a failure keeps it silently; an answer overtaken by a newer
// load is dropped.
function useCodeTree(projectId: string | null): TreeLoad {
  const refsVersion = useCodeRefsVersion();
  const fetchCodeTree = useApp((state) => state.fetchCodeTree);
  const [load, setLoad] = useState<TreeLoad>({ projectId: null, nodes: [], state: 'ready' });

  useEffect(() => {
    if (projectId === null) return;
    let current = true;
    setLoad((previous) => (previous.projectId === projectId ? previous : { projectId, nodes: [], state: 'loading' }));
    let cancel = () => {};
    // At the page's start the board is painted first.
    void whenStartPainted().then(() => {
      if (!current) return;
      cancel = inNextTask(() =>
        void fetchCodeTree(projectId).then((nodes) => {
          if (!current) return;
          setLoad((previous) => {
            if (nodes !== null) return { projectId, nodes, state: 'ready' };
            return previous.state === 'ready' ? previous : { projectId, nodes: [], state: 'error' };
          });
        }),
      );
    });
    return () => {
      current = false;
      cancel();
    };
  }, [projectId, refsVersion, fetchCodeTree]);

  return projectId === null ? { projectId: null, nodes: [], state: 'ready' } : load;
}

export function CodeTree() {
  const projectId = useApp((state) => state.currentProjectId);
  const codeArea = useApp((state) => state.filters.codeArea);
  const setCodeArea = useApp((state) => state.setCodeArea);
  const { nodes, state } = useCodeTree(projectId);
  if (projectId === null || (state === 'ready' && nodes.length === 0)) return null;
  return (
    <section className="sidebar-section" aria-label="Code">
      <h2 className="sidebar-heading">
        Code
        {codeArea !== null && (
          <Tip label="Clear code-area filter">
            <button type="button" className="heading-action" onClick={() => setCodeArea(null)}>
              {' '}
              clear
            </button>
          </Tip>
        )}
      </h2>
      {state === 'loading' && <p className="sidebar-note">Loading code…</p>}
      {state === 'error' && <p className="sidebar-note">Couldn't load code references.</p>}
      {state === 'ready' && (
        <ul className="code-tree" role="tree">
          {nodes.map((node) => (
            <CodeTreeItem key={node.path} node={node} depth={0} />
          ))}
        </ul>
      )}
    </section>
  );
}

// Drawn again only when its node is, not with every change of the task list.
const CodeTreeItem = memo(function CodeTreeItem({ node, depth }: { node: CodeTreeNode; depth: number }) {
  const codeArea = useApp((state) => state.filters.codeArea);
  const setCodeArea = useApp((state) => state.setCodeArea);
  // The first level starts expanded, deeper ones collapsed.
  const [expanded, setExpanded] = useState(depth === 0);
  const hasChildren = node.children.length > 0;
  const chosen = codeArea === node.path;
  const Icon = node.isDir ? Folder : File;
  return (
    <li role="treeitem" aria-expanded={hasChildren ? expanded : undefined} aria-selected={chosen}>
      <div className={chosen ? 'tree-row chosen' : 'tree-row'} style={{ paddingLeft: 4 + 12 * depth }}>
        <span className="tree-toggle-slot">
          {hasChildren && (
            <button
              type="button"
              className="tree-toggle"
              aria-label={expanded ? `Collapse ${node.name}` : `Expand ${node.name}`}
              onClick={() => setExpanded(!expanded)}
            >
              {expanded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
            </button>
          )}
        </span>
        <Icon size={12} aria-hidden className="tree-icon" />
        <button
          type="button"
          className="tree-name"
          title={node.path}
          onClick={() => setCodeArea(chosen ? null : node.path)}
        >
          {node.name}
        </button>
        <span className="sidebar-count">{node.taskCount}</span>
      </div>
      {hasChildren && expanded && (
        <ul role="group">
          {node.children.map((child) => (
            <CodeTreeItem key={child.path} node={child} depth={depth + 1} />
          ))}
        </ul>
      )}
    </li>
  );
});
