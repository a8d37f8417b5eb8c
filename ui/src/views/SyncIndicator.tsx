// The open project's cloud sync status, asked for at once and every 12 seconds.
// Hidden while there is no answer, after a failed query, and when sync is off.
import { useApp } from '../store/app_store';
import type { SyncStatus } from '../store/types';
import { useSyncStatus } from './useSyncStatus';

const POLL_INTERVAL_MS = 12_000;

function statusText(status: SyncStatus): string | null {
  switch (status.status) {
    case 'synced':
      return 'Synced';
    case 'syncing':
      return 'Syncing…';
    case 'offline':
      return 'Offline';
    case 'error':
      return `Sync error: ${status.message}`;
    default:
      return null;
  }
}

export function SyncIndicator() {
  const projectId = useApp((state) => state.currentProjectId);
  const setDialogOpen = useApp((state) => state.setDialogOpen);
  const [status] = useSyncStatus(projectId, POLL_INTERVAL_MS);

  const text = status && statusText(status);
  if (!status || !text) return null;
  // Choosing the indicator opens the Settings dialog, where sync is set up.
  return (
    <button type="button" className="sync-indicator" aria-label={text} title={text} onClick={() => setDialogOpen('settings', true)}>
      <span className={`sync-dot sync-${status.status}`} aria-hidden />
    </button>
  );
}
