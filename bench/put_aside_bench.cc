// The walk that puts aside the repositories an agent nested in its worktree
// (put_aside_nested_git), which every end of a sandboxed session and every terminal
// the program opens on the task runs on the thread that answers the page, beside the
// user's own `git status --porcelain --untracked-files=all` of the same worktree,
// which walks the same folders, in the same iteration. The worktree: 100,000 tracked
// files in 5,000 folders, and 20,000 untracked ones in a node_modules folder of 2,000
// (where editors and package managers leave them). Nothing is nested in it, as at the
// end of most sessions, so each iteration walks the same tree. Target: the walk at
// most the status (ratio at most 1).
#include <benchmark/benchmark.h>

#include <exception>
#include <string>

#include "git/nested_git.h"
#include "git/put_aside.h"
#include "git/task_worktree.h"
#include "peer_timing.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// A task's workspace with one worktree of a repository of that shape.
struct BigWorktree {
  testing::TestEnvironment env;
  fs::path repository = env.root() / "app";
  fs::path workspace = env.data_dir() / "workspaces" / "task-1";
  std::string failure;

  BigWorktree() {
    try {
      (void)testing::shell(env.root(), "git init -q -b main app && cd app && for d in $(seq 5000); do mkdir -p src/$d; "
                                       "for f in $(seq 20); do echo $d.$f > src/$d/$f.txt; done; done && git add -A && "
                                       "git commit -q -m base");
      if (auto made = create_task_worktree(repository.string(), workspace, "corvanite/big", "main"); !made) {
        failure = made.error().message();
        return;
      }
      (void)testing::shell(workspace / "app", "for d in $(seq 2000); do mkdir -p node_modules/$d; for f in $(seq 10); "
                                              "do echo $f > node_modules/$d/$f.js; done; done");
      (void)testing::shell(workspace / "app", "git status --porcelain >/dev/null");  // the index refreshed once
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
};

void BM_PutAsideWalk(benchmark::State& state) {
  BigWorktree tree;
  if (!tree.failure.empty()) return state.SkipWithError(tree.failure.c_str());
  const std::vector<std::string> repositories = {tree.repository.string()};
  std::vector<double> ours;
  std::vector<double> status;
  for (auto _ : state) {
    status.push_back(bench::time_ms(
        [&] { (void)testing::run_shell(tree.workspace / "app", "git status --porcelain --untracked-files=all >/dev/null"); }));
    auto store = PutAsideStore::open("task-1");
    if (!store) return state.SkipWithError(store.error().message().c_str());
    PutAsidePass pass;
    ours.push_back(bench::time_ms([&] { pass = put_aside_nested_git(*store, tree.workspace, repositories); }));
    if (!pass.moved.empty() || !pass.failures.empty()) return state.SkipWithError("the walk moved something");
    state.SetIterationTime(ours.back() / 1e3);
  }
  bench::report_beside_peer(state, "walk", ours, "git_status", status);
}

BENCHMARK(BM_PutAsideWalk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

}  // namespace
}  // namespace corvanite
