// The merge of a task on a large repository (large_history.h: 50,000 files, 10,000
// commits), whose task branch of 20 commits is behind main by one commit, beside its
// bare git steps in the same iteration: `git rebase main` in the worktree, `git merge
// --no-ff` in the main checkout, `git worktree remove --force` and `git branch -D`.
// Each iteration makes a new task and its worktree for ours and a worktree for the
// peer, untimed, and puts main back afterwards. Both the wall-clock time and the
// processor time of the git processes are reported. The target is on the time the
// user waits (ratio); cpu_ratio tells how much more work git does, which includes
// the checks that run beside the rebase and so cost no waiting. Target:
//   BM_MergeTask  merge_task (rebase, merge, end of the worktree): at most 1.25 times
//                 the bare steps (ratio)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "commands/git_merge_commands.h"
#include "git/git_runner.h"
#include "git/task_branch.h"
#include "git/task_branch_owner.h"
#include "git/task_worktree.h"
#include "large_history.h"
#include "peer_timing.h"
#include "store/data_dir.h"
#include "store/store_phases.h"
#include "support/command_driver.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// The repository with main checked out and moved one commit past the task branch's
// start, and a project over it; made on first use and removed at exit.
class MergeRepository {
 public:
  static MergeRepository& get() {
    static MergeRepository instance;
    return instance;
  }

  const std::string& failure() const { return failure_; }
  const fs::path& repository() const { return repository_; }
  const std::string& project_id() const { return project_id_; }
  AppState& state() { return *driver_.app().state(); }

  // A new task whose worktree is on a new branch at the task branch's tip, as a
  // started session leaves it; its id, or empty with the error in failure().
  std::string start_task() {
    const std::string task_id =
        driver_.ok("create_task", {{"projectId", project_id_}, {"title", "Merge number " + std::to_string(++tasks_)}})
            .at("id");
    const auto project = load_project_locked(state().db, project_id_);
    const auto task = load_task_locked(state().db, project_id_, task_id);
    const auto workspace = workspace_dir(task_id);
    if (!project || !task || !workspace) return fail("cannot read the task"), "";
    const std::string branch = task_branch(*project, *task, *workspace).name;
    if (!make_worktree(*workspace, branch)) return {};
    if (!mark_task_branch(repository_.string(), branch, task_id)) return fail("cannot mark the branch"), "";
    return task_id;
  }

  // The peer's worktree on `branch`, made the same way.
  bool make_worktree(const fs::path& workspace, const std::string& branch) {
    if (auto made = run_git(repository_, {"branch", branch, "task"}); !made) return fail(made.error().message());
    auto added = create_task_worktree(repository_.string(), workspace, branch, "main");
    return added || fail(added.error().message());
  }

  // Puts main back where it was before the merges; false with the error in failure().
  bool reset_main() {
    auto reset = run_git(repository_, {"reset", "--hard", "--quiet", main_tip_});
    return reset || fail(reset.error().message());
  }

 private:
  MergeRepository() { failure_ = build(); }

  bool fail(std::string message) {
    failure_ = std::move(message);
    return false;
  }

  // The error text, or empty when the repository and the project are made.
  std::string build() {
    repository_ = env_.root() / "repos" / "app";
    if (std::string failed = bench::import_large_history(repository_); !failed.empty()) return failed;
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"checkout", "--quiet", "-f", "main"},
             {"commit", "--quiet", "--allow-empty", "-m", "main moves on"}}) {
      if (auto ran = run_git(repository_, step); !ran) return ran.error().message();
    }
    main_tip_ = run_git(repository_, {"rev-parse", "HEAD"}).value_or("");
    project_id_ = driver_.ok("create_project", {{"name", "App"}, {"key", "APP"}, {"repoPaths", {repository_.string()}}})
                      .at("id");
    return "";
  }

  testing::TestEnvironment env_;  // git's identity and the data folder
  testing::CommandDriver driver_;
  fs::path repository_;
  std::string main_tip_;
  std::string project_id_;
  int tasks_ = 0;
  std::string failure_;
};

void BM_MergeTask(benchmark::State& state) {
  MergeRepository& repo = MergeRepository::get();
  if (!repo.failure().empty()) return state.SkipWithError(repo.failure().c_str());
  RunningGitOperations running;
  std::vector<double> our_ms, peer_ms, our_cpu_ms, peer_cpu_ms;
  int peers = 0;
  for (auto _ : state) {
    const std::string task_id = repo.start_task();
    if (task_id.empty()) return state.SkipWithError(repo.failure().c_str());
    std::string answer;
    our_cpu_ms.push_back(bench::children_cpu_ms([&] {
      our_ms.push_back(bench::time_ms([&] {
        auto merged = merge_task(running, AppHandle(), repo.state(), repo.project_id(), task_id);
        answer = merged ? task_state_name(merged->state) : merged.error().message();
      }));
    }));
    if (answer != "done") return state.SkipWithError(("merge_task: " + answer).c_str());
    if (!repo.reset_main()) return state.SkipWithError(repo.failure().c_str());

    const std::string branch = "peer-" + std::to_string(++peers);
    const fs::path workspace = repo.repository().parent_path() / branch;
    if (!repo.make_worktree(workspace, branch)) return state.SkipWithError(repo.failure().c_str());
    const fs::path worktree = task_worktree_folder(workspace, repo.repository().string());
    bool peer_ok = true;
    peer_cpu_ms.push_back(bench::children_cpu_ms([&] {
      peer_ms.push_back(bench::time_ms([&] {
        peer_ok = run_git(worktree, {"rebase", "main"}) &&
                  run_git(repo.repository(), {"merge", "--no-ff", "-m", "Merge " + branch, branch}) &&
                  run_git(repo.repository(), {"worktree", "remove", "--force", worktree.string()}) &&
                  run_git(repo.repository(), {"branch", "-D", branch});
      }));
    }));
    if (!peer_ok) return state.SkipWithError("the bare steps failed");
    if (!repo.reset_main()) return state.SkipWithError(repo.failure().c_str());
    state.SetIterationTime(our_ms.back() / 1e3);
  }
  bench::report_beside_peer(state, "merge_task", our_ms, "bare_git", peer_ms);
  bench::report_cpu_beside_peer(state, "merge_task", our_cpu_ms, "bare_git", peer_cpu_ms);
}
BENCHMARK(BM_MergeTask)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

}  // namespace
}  // namespace corvanite
