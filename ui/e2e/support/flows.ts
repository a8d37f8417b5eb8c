// Set-ups that many browser tests share: a project bound to a fixture repository,
// made through the back end directly, and opened through the page.
import type { Locator, Page } from 'playwright-core';
import type { AppSession } from './app';
import { createGitRepo } from './git_repo';
import { waitForStart } from './page';

export interface Project {
  id: string;
  name: string;
  key: string;
  repoPaths: string[];
}

export interface Task {
  id: string;
  number: number;
  title: string;
  state: string;
}

export async function seedProject(
  app: AppSession,
  { name, key, demoTasks = false }: { name: string; key: string; demoTasks?: boolean },
): Promise<Project> {
  const repo = await createGitRepo(app.homeDir, `dev/${key.toLowerCase()}-repo`);
  const project = await app.invoke<Project>('create_project', { name, key, repoPaths: [repo] });
  if (demoTasks) await app.invoke('seed_demo_tasks', { projectId: project.id });
  return project;
}

// Reloads the page (it learns of projects made behind its back only then) and
// opens the project through the sidebar's picker.
export async function openProjectInPage(page: Page, name: string): Promise<void> {
  await page.reload();
  await waitForStart(page);
  await page.getByRole('combobox', { name: 'Select project' }).click();
  await page.getByRole('option', { name }).click();
  await page.getByRole('heading', { level: 1, name }).waitFor();
}

export async function listTasks(app: AppSession, projectId: string): Promise<Task[]> {
  return app.invoke<Task[]>('list_tasks', { projectId });
}

// Opens "Import from Linear" from the palette, saves the API key and searches
// for the query; answers the dialog, which lists what the search found.
export async function searchLinearInPage(page: Page, apiKey: string, query: string): Promise<Locator> {
  await page.keyboard.press('Control+k');
  await page.getByRole('option', { name: 'Import Linear issue…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Import from Linear' });
  await dialog.getByLabel('Linear API Key').fill(apiKey);
  await dialog.getByRole('button', { name: 'Save API Key' }).click();
  await dialog.getByRole('textbox', { name: 'Search Linear issues...' }).fill(query);
  await dialog.getByRole('button', { name: 'Search', exact: true }).click();
  return dialog;
}
