// A real git repository for a test: a few files and one commit, made under the
// test's own folder with the test home's git identity.
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

// Enough for @-mentions (files at several depths) and path completion (folders).
export const DEFAULT_FILES: Record<string, string> = {
  'README.md': '# Fixture\n',
  'src/login.ts': 'export function login(): void {}\n',
  'src/checkout/cart.ts': 'export const cart = [];\n',
  'docs/guide.md': 'How to use it.\n',
};

export async function createGitRepo(
  homeDir: string,
  relativePath: string,
  files: Record<string, string> = DEFAULT_FILES,
): Promise<string> {
  const repo = path.join(homeDir, relativePath);
  await mkdir(repo, { recursive: true });
  for (const [file, text] of Object.entries(files)) {
    await mkdir(path.dirname(path.join(repo, file)), { recursive: true });
    await writeFile(path.join(repo, file), text);
  }
  const git = (...args: string[]) => run('git', args, { cwd: repo, env: { PATH: '/usr/bin:/bin', HOME: homeDir } });
  await git('init', '--quiet');
  await git('add', '--all');
  await git('commit', '--quiet', '-m', 'Initial commit');
  return repo;
}
