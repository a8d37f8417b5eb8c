// The Settings dialog's "Cloud Sync" section for the open project: its status
// (asked every 4 seconds while the section is shown), "Sync now" and disabling,
// or the offer to enable sync through the Cloud Sync dialog. Failures of "Sync
// now" and "Disable" show nothing.
import { Cloud, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { getAppStore } from '../../store/app_store';
import { formatDateTime } from '../../store/format';
import type { SyncStatus } from '../../store/types';
import { useSyncStatus } from '../../views/useSyncStatus';
import { CloudSyncDialog } from '../CloudSyncDialog';
import { SettingsSection } from './SettingField';

const POLL_INTERVAL_MS = 4000;

const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

function StatusCard({ status, projectId, refresh }: { status: SyncStatus; projectId: string; refresh(): Promise<void> }) {
  const store = getAppStore().getState();
  const [syncing, setSyncing] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [disabling, setDisabling] = useState(false);

  async function syncNow() {
    setSyncing(true);
    try {
      await store.forceSync(projectId);
      await refresh();
    } catch {
      // Nothing to show: the status tells how the last cycle went.
    } finally {
      setSyncing(false);
    }
  }

  async function disable() {
    setDisabling(true);
    try {
      await store.disableCloudSync(projectId);
      setConfirming(false);
      await refresh();
    } catch {
      // The confirmation stays for another try.
    } finally {
      setDisabling(false);
    }
  }

  return (
    <>
      <div className="sync-card">
        <div className="sync-card-line">
          <span className={`sync-dot sync-${status.status}`} aria-hidden />
          <span>{capitalised(status.status)}</span>
          <span className="header-spacer" />
          <button type="button" className="button small" disabled={syncing} onClick={() => void syncNow()}>
            <RefreshCw size={13} className={syncing ? 'activity-spinner' : undefined} aria-hidden />
            {syncing ? 'Syncing…' : 'Sync now'}
          </button>
        </div>
        {status.status === 'synced' && <p className="field-note">Last synced: {formatDateTime(status.lastSyncedAt)}</p>}
        {status.status === 'error' && <p className="form-error">{status.message}</p>}
      </div>
      {confirming ? (
        <div className="settings-inline">
          <span>Are you sure?</span>
          <button type="button" className="button small danger" disabled={disabling} onClick={() => void disable()}>
            {disabling ? 'Disabling…' : 'Disable'}
          </button>
          <button type="button" className="button small" onClick={() => setConfirming(false)}>
            Cancel
          </button>
        </div>
      ) : (
        <button type="button" className="link-button small" onClick={() => setConfirming(true)}>
          Disable cloud sync…
        </button>
      )}
    </>
  );
}

export function CloudSyncSection({ projectId }: { projectId: string }) {
  const [status, refresh] = useSyncStatus(projectId, POLL_INTERVAL_MS);
  const [dialogOpen, setDialogOpen] = useState(false);
  return (
    <SettingsSection title="Cloud Sync" icon={Cloud}>
      {status !== null && status.status !== 'disabled' ? (
        <StatusCard status={status} projectId={projectId} refresh={refresh} />
      ) : (
        <>
          <p className="field-note">Sync this project to the cloud to collaborate with your team in real time.</p>
          <button type="button" className="button small" onClick={() => setDialogOpen(true)}>
            Enable Cloud Sync
          </button>
        </>
      )}
      <CloudSyncDialog open={dialogOpen} onOpenChange={setDialogOpen} projectId={projectId} onComplete={() => void refresh()} />
    </SettingsSection>
  );
}
