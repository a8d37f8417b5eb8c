// Runs a store action whose failure the caller shows in place (a dialog or a
// section) rather than in the error banner: the failure's text is taken out of
// the banner and handed back. A result that came with a new failure (a project
// created but not opened) counts as failed too.
import { getAppStore } from './app_store';

export async function withOwnError<T>(action: () => Promise<T | null>): Promise<{ result: T | null; error: string | null }> {
  const before = getAppStore().getState().error;
  const result = await action();
  const after = getAppStore().getState().error;
  if (result !== null && after === before) return { result, error: null };
  getAppStore().getState().clearError();
  return { result, error: after };
}
