// The views and dialogs that the first paint of a project's list or board does not
// need, each loaded from a chunk of its own: the task detail (with the terminal, the
// review, the planning chat and the Markdown view), the dialogs opened by a click,
// and those a key opens, which the page mounts as soon as it has painted what it
// opened with. The page loads the others once it has nothing else to do after that
// paint, so that they are there when they are first used.
import { lazyPart } from './components/lazy_part';

export const DetailView = lazyPart(
  () => import('./views/DetailView').then((module) => module.DetailView),
  <div className="detail-view" aria-busy="true" />,
);
export const SettingsDialog = lazyPart(() => import('./dialogs/SettingsDialog').then((module) => module.SettingsDialog));
export const NewProjectDialog = lazyPart(() => import('./dialogs/NewProjectDialog').then((module) => module.NewProjectDialog));
export const LinearImportDialog = lazyPart(
  () => import('./dialogs/imports/LinearImportDialog').then((module) => module.LinearImportDialog),
);
export const GithubImportDialog = lazyPart(
  () => import('./dialogs/imports/GithubImportDialog').then((module) => module.GithubImportDialog),
);

export const KeyDialogs = lazyPart(() => import('./key_dialogs').then((module) => module.KeyDialogs));

const LAZY_VIEWS = [DetailView, SettingsDialog, NewProjectDialog, LinearImportDialog, GithubImportDialog, KeyDialogs];

export async function preloadLazyViews(): Promise<void> {
  await Promise.all(LAZY_VIEWS.map((view) => view.preload()));
}
