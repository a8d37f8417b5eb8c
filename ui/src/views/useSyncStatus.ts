// A project's cloud sync status, asked for at once (after the first paint of the
// page's start) and then on a fixed interval while the asking view is shown; null before the first answer and after a
// failed query. refresh asks again at once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp } from '../store/app_store';
import { whenStartPainted } from '../store/page_start';
import type { SyncStatus } from '../store/types';

export function useSyncStatus(projectId: string | null, intervalMs: number): [SyncStatus | null, () => Promise<void>] {
  const fetchSyncStatus = useApp((state) => state.fetchSyncStatus);
  const [status, setStatus] = useState<SyncStatus | null>(null);
  // The project the answers are for; an answer for an earlier one is dropped.
  const asking = useRef<string | null>(null);

  const refresh = useCallback(async () => {
    const project = asking.current;
    if (project === null) return;
    const next = await fetchSyncStatus(project);
    if (asking.current === project) setStatus(next);
  }, [fetchSyncStatus]);

  useEffect(() => {
    setStatus(null);
    asking.current = projectId;
    if (projectId === null) return;
    // At the page's start the board is painted first.
    void whenStartPainted().then(refresh);
    const timer = setInterval(() => void refresh(), intervalMs);
    return () => {
      asking.current = null;
      clearInterval(timer);
    };
  }, [projectId, intervalMs, refresh]);

  return [status, refresh];
}
