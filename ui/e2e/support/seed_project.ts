// A large project for the benchmarks, made through the back end's own commands.
import type { AppSession } from './app';
import { createGitRepo } from './git_repo';

const SEED_CONCURRENCY = 16;
const STATES = ['backlog', 'todo', 'planning', 'in_progress', 'in_review', 'changes_requested', 'needs_attention', 'done', 'canceled'];
const PRIORITIES = ['none', 'low', 'medium', 'high', 'urgent'];
const LABELS = ['frontend', 'backend', 'bug', 'performance'];

interface Project {
  id: string;
}

// What a task of a project in use holds beyond its title: a description and a
// discussion, each of the given length.
export interface TaskTexts {
  descriptionChars: number;
  comments: number;
  commentChars: number;
}

// The texts of a project in use: a description of 1,500 characters and six
// comments of 1,200 each.
export const REALISTIC_TEXTS: TaskTexts = { descriptionChars: 1_500, comments: 6, commentChars: 1_200 };

const WORDS = ['the', 'parser', 'reads', 'each', 'request', 'before', 'its', 'handler', 'checks', 'token', 'cache', 'layer', 'then', 'writes', 'reply'];

// Text of exactly `length` characters, words apart, different for each seed.
export function proseOf(length: number, seed: number): string {
  let text = '';
  for (let word = seed; text.length < length; word += 7) text += `${WORDS[word % WORDS.length]}${word % 11 === 0 ? '. ' : ' '}`;
  return text.slice(0, length);
}

// Runs fn for 0..count-1, a few calls at a time.
async function inParallel(count: number, fn: (index: number) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < count) await fn(next++);
  };
  await Promise.all(Array.from({ length: SEED_CONCURRENCY }, worker));
}

// A project of `count` top-level tasks spread over every state, with a mix of
// priorities and labels, and, when `texts` are given, a description and comments
// on each; returns its id.
export async function seedProject(app: AppSession, name: string, key: string, count: number, texts?: TaskTexts): Promise<string> {
  const repo = await createGitRepo(app.homeDir, `repos/${key}`);
  const project = await app.invoke<Project>('create_project', { name, key, repoPaths: [repo] });
  const projectId = project.id;
  for (const [index, label] of LABELS.entries()) {
    await app.invoke('create_label', { projectId, name: label, color: ['#3b82f6', '#22c55e', '#ef4444', '#eab308'][index] });
  }
  await inParallel(count, async (index) => {
    const title = `Make the ${LABELS[index % LABELS.length]} part of feature ${index % 97} handle case ${index}`;
    const task = await app.invoke<{ id: string }>('create_task', { projectId, title });
    const edit = (cmd: string, args: Record<string, unknown>) => app.invoke(cmd, { projectId, taskId: task.id, ...args });
    const state = STATES[index % STATES.length];
    if (state !== 'backlog') await edit('change_state', { newState: state });
    if (index % 3 === 0) await edit('set_priority', { priority: PRIORITIES[index % PRIORITIES.length] });
    if (index % 4 === 0) await edit('add_label', { label: LABELS[index % LABELS.length] });
    if (texts === undefined) return;
    await edit('set_description', { description: proseOf(texts.descriptionChars, index) });
    for (let comment = 0; comment < texts.comments; comment++) {
      await edit('add_comment', { body: proseOf(texts.commentChars, index * texts.comments + comment) });
    }
  });
  return projectId;
}
