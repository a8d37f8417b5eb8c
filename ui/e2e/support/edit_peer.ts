// The peer of an edit timed through the page: the store's own commit of the same
// event (set_title's row inserted and committed into a bare copy of the program's
// events table, write-ahead log, the same synchronous setting), timed by the back
// end's benchmark BM_EditPeerCommit (bench/edit_peer_bench.cc) in a file on the file
// system of the host's data.
import { execFile } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { SERVER_BINARY } from './app';

const run = promisify(execFile);

export interface CommitPeer {
  medianMs: number;
  p95Ms: number;
}

// `dataRoot`: a folder on the file system the host keeps its data on.
export async function timeStoreCommit(dataRoot: string): Promise<CommitPeer> {
  const folder = path.join(dataRoot, 'edit-peer');
  await mkdir(folder, { recursive: true });
  // The back end's benchmarks beside the host, or where CORVANITE_BENCH_BIN says (a
  // host of an earlier build, whose benchmarks may not have this one).
  const bench = process.env.CORVANITE_BENCH_BIN ?? path.join(path.dirname(SERVER_BINARY), 'corvanite_bench');
  const { stdout } = await run(bench, ['--benchmark_filter=^BM_EditPeerCommit/', '--benchmark_format=json'], {
    env: { ...process.env, TMPDIR: folder },
    maxBuffer: 16 * 1024 * 1024,
  });
  const [result] = (JSON.parse(stdout) as { benchmarks: { commit_median_ms?: number; commit_p95_ms?: number; error_message?: string }[] }).benchmarks;
  if (result?.commit_median_ms === undefined) throw new Error(`the store's commit was not timed: ${result?.error_message ?? stdout.slice(0, 200)}`);
  return { medianMs: result.commit_median_ms, p95Ms: result.commit_p95_ms ?? NaN };
}
