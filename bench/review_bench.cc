// The review of a task on a large repository: 50,000 files and 10,000 commits, with a
// task branch of 20 commits changing 200 files (three of them edited again in the
// worktree, uncommitted). Each benchmark runs the operation and its peer, the single
// git command it corresponds to, in the same iteration. Targets:
//   BM_ReviewGetReview     get_review's git work: at most 3 times one `git diff` of the same range
//   BM_ReviewListCommits   list_commits' git work: at most 3 times one `git log` of the range (also
//                          shown: one `git status`, which its hasUncommitted needs)
//   BM_ReviewCommitDiff    commit_diff of a commit of 10 files: at most 3 times one `git diff` of it
//   BM_ReviewCommitRecords the commit records of an ended session, beside one `git log --name-only`
//   BM_NestedRepositoryLook the silent git pass's look for nested repositories, beside one
//                          `git status` like the agent's that it precedes: at most as long as that
// The repository is made once per run (large_history.h), in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "git/commit_log.h"
#include "git/git_runner.h"
#include "git/repo_queries.h"
#include "git/task_review.h"
#include "large_history.h"
#include "peer_timing.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogFormat = "--pretty=format:%H%x1f%h%x1f%s%x1f%an%x1f%aI%x1f%ar";

// The repository and the task's worktree, made on first use and removed at exit.
class LargeRepository {
 public:
  static LargeRepository& get() {
    static LargeRepository instance;
    return instance;
  }

  const std::string& failure() const { return failure_; }
  const std::vector<std::string>& repositories() const { return repositories_; }
  const fs::path& workspace() const { return workspace_; }
  fs::path worktree() const { return workspace_ / "app"; }
  const std::string& merge_base() const { return merge_base_; }
  const std::string& ten_file_commit() const { return ten_file_commit_; }

 private:
  LargeRepository() { failure_ = build(); }

  // The error text, or empty when the repository and the worktree are made.
  std::string build() {
    const fs::path repository = folder_.path() / "repos" / "app";
    workspace_ = folder_.path() / "workspace";
    fs::create_directories(workspace_);
    repositories_ = {repository.string()};
    if (std::string failed = bench::import_large_history(repository); !failed.empty()) return failed;
    auto added = run_git(repository, {"worktree", "add", "--quiet", worktree().string(), "task"});
    if (!added) return added.error().message();
    for (int file : {bench::task_file(0, 0), bench::task_file(7, 3), bench::task_file(19, 9)}) {
      std::FILE* out = std::fopen((worktree() / bench::large_file_path(file)).c_str(), "a");
      if (out == nullptr) return "cannot edit the worktree";
      std::fputs("an uncommitted line\n", out);
      std::fclose(out);
    }
    merge_base_ = run_git(worktree(), {"merge-base", "main", "HEAD"}).value_or("");
    ten_file_commit_ = run_git(worktree(), {"rev-parse", "HEAD~5"}).value_or("");
    if (merge_base_.empty() || ten_file_commit_.empty()) return "the task branch has no merge base";
    return "";
  }

  testing::TestEnvironment env_;  // git's identity, no machine configuration
  testing::TempFolder folder_;
  std::vector<std::string> repositories_;
  fs::path workspace_;
  std::string merge_base_;
  std::string ten_file_commit_;
  std::string failure_;
};

LargeRepository* large_repository(benchmark::State& state) {
  LargeRepository& repo = LargeRepository::get();
  if (!repo.failure().empty()) {
    state.SkipWithError(repo.failure().c_str());
    return nullptr;
  }
  return &repo;
}

// Runs ours and the peer once each per iteration and reports both medians; `also`,
// when given, is timed too and reported by its own name.
template <typename Ours, typename Peer>
void run_beside_peer(benchmark::State& state, const std::string& peer_name, Ours&& ours, Peer&& peer,
                     const std::string& also_name = {}, const std::function<void()>& also = {}) {
  std::vector<double> our_ms, peer_ms, also_ms;
  for (auto _ : state) {
    our_ms.push_back(bench::time_ms(ours));
    peer_ms.push_back(bench::time_ms(peer));
    if (also) also_ms.push_back(bench::time_ms(also));
    state.SetIterationTime(our_ms.back() / 1e3);
  }
  bench::report_beside_peer(state, "ours", our_ms, peer_name, peer_ms);
  if (also) state.counters[also_name + "_median_ms"] = bench::median(also_ms);
}

void BM_ReviewGetReview(benchmark::State& state) {
  LargeRepository* repo = large_repository(state);
  if (repo == nullptr) return;
  std::size_t files = 0;
  run_beside_peer(
      state, "git_diff",
      [&] {
        auto reviews = review_task_worktrees(repo->repositories(), repo->workspace(), "task");
        files = reviews && reviews->size() == 1 ? reviews->front().files.size() : 0;
      },
      [&] { benchmark::DoNotOptimize(run_git(repo->worktree(), {"diff", repo->merge_base()})); });
  state.counters["files"] = static_cast<double>(files);
  if (files != bench::kTaskCommits * bench::kFilesPerTaskCommit) state.SkipWithError("unexpected review");
}
BENCHMARK(BM_ReviewGetReview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ReviewListCommits(benchmark::State& state) {
  LargeRepository* repo = large_repository(state);
  if (repo == nullptr) return;
  std::size_t commits = 0;
  run_beside_peer(
      state, "git_log",
      [&] {
        const auto lists = list_task_commits(repo->repositories(), repo->workspace(), "task");
        commits = lists && lists->size() == 1 ? lists->front().commits.size() : 0;
      },
      [&] { benchmark::DoNotOptimize(run_git(repo->worktree(), {"log", kLogFormat, repo->merge_base() + "..HEAD"})); },
      // What hasUncommitted needs: the status of the whole worktree.
      "git_status", [&] { benchmark::DoNotOptimize(run_git(repo->worktree(), {"status", "--porcelain"})); });
  state.counters["commits"] = static_cast<double>(commits);
  if (commits != bench::kTaskCommits) state.SkipWithError("unexpected commit list");
}
BENCHMARK(BM_ReviewListCommits)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ReviewCommitDiff(benchmark::State& state) {
  LargeRepository* repo = large_repository(state);
  if (repo == nullptr) return;
  const std::string sha = repo->ten_file_commit();
  std::size_t files = 0;
  run_beside_peer(
      state, "git_diff",
      [&] {
        auto changes = task_commit_diff(repo->repositories(), repo->workspace(), "app", sha);
        files = changes ? changes->size() : 0;
      },
      [&] { benchmark::DoNotOptimize(run_git(repo->worktree(), {"diff", sha + "^", sha})); });
  state.counters["files"] = static_cast<double>(files);
  if (files != bench::kFilesPerTaskCommit) state.SkipWithError("unexpected commit diff");
}
BENCHMARK(BM_ReviewCommitDiff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ReviewCommitRecords(benchmark::State& state) {
  LargeRepository* repo = large_repository(state);
  if (repo == nullptr) return;
  std::size_t files = 0;
  run_beside_peer(
      state, "git_log_name_only",
      [&] {
        files = 0;
        for (const CommitRecord& record : task_commit_records(repo->repositories(), repo->workspace())) {
          files += record.files.size();
        }
      },
      [&] {
        benchmark::DoNotOptimize(run_git(repo->worktree(), {"log", "--name-only", repo->merge_base() + "..HEAD"}));
      });
  state.counters["files"] = static_cast<double>(files);
  if (files != bench::kTaskCommits * bench::kFilesPerTaskCommit) state.SkipWithError("unexpected commit records");
}
BENCHMARK(BM_ReviewCommitRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_NestedRepositoryLook(benchmark::State& state) {
  LargeRepository* repo = large_repository(state);
  if (repo == nullptr) return;
  std::size_t nested = 1;
  run_beside_peer(
      state, "git_status",
      [&] { nested = nested_repositories(repo->worktree()).value_or(std::vector<std::string>{"failed"}).size(); },
      [&] { benchmark::DoNotOptimize(run_git(repo->worktree(), {"status"})); });
  if (nested != 0) state.SkipWithError("unexpected nested repositories");
}
BENCHMARK(BM_NestedRepositoryLook)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
}  // namespace corvanite
