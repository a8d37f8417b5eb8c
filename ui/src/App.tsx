// The application frame: the sidebar with the registered projects beside the main
// area, and the error banner that shows a failed call's text as the back end gave it.
import { useEffect, useState } from 'react';
import { invoke } from './bridge';

interface Project {
  id: string;
  name: string;
  key: string;
  archived?: boolean;
}

export function App() {
  const [projects, setProjects] = useState<Project[]>([]);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    invoke<Project[]>('list_projects')
      .then((list) => live && setProjects(Array.isArray(list) ? list : []))
      .catch((failure: unknown) => live && setError(String(failure)));
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="frame">
      <aside className="sidebar">
        <h2 className="sidebar-heading">Projects</h2>
        <ul className="project-list">
          {projects
            .filter((project) => !project.archived)
            .map((project) => (
              <li key={project.id} className="project-item">
                <span className="project-key">{project.key}</span> {project.name}
              </li>
            ))}
        </ul>
      </aside>
      <main className="main-area">
        <p className="empty-hint">Select or create a project to get started.</p>
      </main>
      {error !== null && (
        <div className="error-banner" role="alert">
          <span className="error-message">{error}</span>
          <button type="button" className="error-close" aria-label="Close" onClick={() => setError(null)}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}
