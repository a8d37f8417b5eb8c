// "Cloud Sync": logs in to or registers on a sync server, then creates or joins
// a cloud project and links the open project to it. The account's token lives
// only here until enable_cloud_sync stores it with the project; closing the
// dialog forgets it.
import { useState, type FormEvent } from 'react';
import { errorText } from '../bridge/transport';
import { Modal } from '../components/Modal';
import { getAppStore } from '../store/app_store';
import type { CloudAuth, CloudProject } from '../store/types';

export const DEFAULT_SYNC_SERVER = import.meta.env.VITE_DEFAULT_SYNC_SERVER ?? 'http://127.0.0.1:8787';

const ALREADY_REGISTERED = 'Email already registered — try logging in.';

type Mode = 'login' | 'register';

interface CloudSyncDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  projectId: string;
  onComplete(): void;
}

export function CloudSyncDialog({ open, onOpenChange, projectId, onComplete }: CloudSyncDialogProps) {
  const store = getAppStore().getState();
  const [step, setStep] = useState<'auth' | 'project-select'>('auth');
  const [mode, setMode] = useState<Mode>('login');
  const [serverUrl, setServerUrl] = useState(DEFAULT_SYNC_SERVER);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [name, setName] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [auth, setAuth] = useState<CloudAuth | null>(null);
  const [projects, setProjects] = useState<CloudProject[]>([]);
  const [loadingProjects, setLoadingProjects] = useState(false);

  // Closing, in any way, starts the next opening afresh; only the server address stays.
  function changeOpen(next: boolean) {
    if (!next) {
      setStep('auth');
      setMode('login');
      setEmail('');
      setPassword('');
      setName('');
      setError('');
      setAuth(null);
      setProjects([]);
    }
    onOpenChange(next);
  }

  function switchMode(next: Mode) {
    setMode(next);
    setError('');
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError('');
    setBusy(true);
    try {
      let answer: CloudAuth;
      try {
        answer = mode === 'register' ? await store.registerCloud(serverUrl, email, password, name) : await store.loginCloud(serverUrl, email, password);
      } catch (failure) {
        const text = errorText(failure);
        setError(mode === 'register' && text.includes('409') ? ALREADY_REGISTERED : text);
        return;
      }
      setAuth(answer);
      setStep('project-select');
      setLoadingProjects(true);
      setProjects(await store.listCloudProjects(serverUrl, answer.token).catch(() => []));
      setLoadingProjects(false);
    } finally {
      setBusy(false);
    }
  }

  async function link(cloudProjectId: string | null) {
    if (!auth) return;
    setBusy(true);
    setError('');
    try {
      await store.enableCloudSync(projectId, serverUrl, auth.token, cloudProjectId);
      changeOpen(false);
      onComplete();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  }

  const errorLine = error !== '' && <p className="form-error">{error}</p>;

  if (step === 'project-select') {
    return (
      <Modal open={open} onOpenChange={changeOpen} title="Choose Cloud Project" description="Create a new cloud project or join an existing one.">
        <div className="form">
          <button type="button" className="button wide" disabled={busy} onClick={() => void link(null)}>
            + Create new cloud project
          </button>
          {loadingProjects && <p className="section-note">Loading projects…</p>}
          {projects.length > 0 && (
            <>
              <p className="section-note">Or join an existing project:</p>
              {projects.map((project) => (
                <button key={project.id} type="button" className="button wide cloud-project" disabled={busy} onClick={() => void link(project.id)}>
                  <span>{project.name}</span>
                  <span className="muted">{project.key}</span>
                </button>
              ))}
            </>
          )}
          {errorLine}
          <div className="modal-buttons">
            <button type="button" className="button" onClick={() => setStep('auth')}>
              Back
            </button>
          </div>
        </div>
      </Modal>
    );
  }

  const action = mode === 'login' ? 'Login' : 'Register';
  return (
    <Modal
      open={open}
      onOpenChange={changeOpen}
      title={`${action} — Cloud Sync`}
      description={mode === 'login' ? 'Sign in to your cloud sync account.' : 'Create a new cloud sync account.'}
    >
      <form className="form" onSubmit={(event) => void submit(event)}>
        <label className="field-label">
          Server URL
          <input className="text-input" type="text" placeholder={DEFAULT_SYNC_SERVER} value={serverUrl} onChange={(event) => setServerUrl(event.target.value)} />
        </label>
        <label className="field-label">
          Email
          <input className="text-input" type="email" required value={email} onChange={(event) => setEmail(event.target.value)} />
        </label>
        <label className="field-label">
          Password
          <input className="text-input" type="password" required value={password} onChange={(event) => setPassword(event.target.value)} />
        </label>
        {mode === 'register' && (
          <label className="field-label">
            Name
            <input className="text-input" type="text" placeholder="Your display name" value={name} onChange={(event) => setName(event.target.value)} />
          </label>
        )}
        {errorLine}
        <div className="modal-buttons">
          <button type="button" className="button" onClick={() => changeOpen(false)}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={busy}>
            {busy ? 'Connecting…' : action}
          </button>
        </div>
        <p className="section-note">
          {mode === 'login' ? 'No account?' : 'Already have an account?'}{' '}
          <button type="button" className="link-button" onClick={() => switchMode(mode === 'login' ? 'register' : 'login')}>
            {mode === 'login' ? 'Register' : 'Login'}
          </button>
        </p>
      </form>
    </Modal>
  );
}
