// The take of a sandboxed agent's commits beside `git fetch` of the same commit from
// the agent's repository, as the agent's git left it, into a clone of the repository,
// in the same iteration: the fetch first, then the take. The repository: 2,000 files
// in 200 commits, in one pack. Each benchmark reports the median of each, their
// ratio, and the machine's load as it ends (load_1min): the machine is shared, so the
// ratio in the same run is the figure.
//
// The take itself (take_sandboxed_commits: the agent's branch read as data, the
// objects it needs read and checked, the branch moved and the record's index
// following), the agent's commits made in its worktree and, untimed after the take,
// the upkeep its git does after a commit (gc --auto):
//   BM_TakeSmall   a commit of one file (4 objects, brought in loose): at most 2 times
//                  the fetch (ratio)
//   BM_TakePacked  commits of 100 files (103 objects, each brought in as a pack), enough
//                  of them to roll the packs up twice: at most 2 times the fetch
//                  (ratio), and at most kTakenPackLimit packs however many takes
//   BM_TakeLarge   a commit of 10,000 files (10,003 objects): at most 2 times the fetch
// The take as the page meets it: the browser host, a sandboxed task whose agent (a
// shell in its place) commits inside the real sandbox runtime, and the take is the
// page's first read of the task after the commit (branch_has_commits, which takes)
// less the same read once taken; each at most 2 times the fetch (ratio):
//   BM_TakeThroughHostSmall           a commit of one file
//   BM_TakeThroughHostLarge           a commit of 10,000 files, loose as the agent's git leaves them
//   BM_TakeThroughHostSmallAfterMany  a commit of one file once the agent's repository
//                                     holds 30,000 objects and more, loose
//   BM_TakeThroughHostLargePacked     a commit of 10,000 files that the agent's git then
//                                     packs (gc --auto), before the take
#include <benchmark/benchmark.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git/git_runner.h"
#include "git/object_import.h"
#include "git/task_repository.h"
#include "git/task_worktree.h"
#include "peer_timing.h"
#include "support/git_fixture.h"
#include "support/served_host.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr int kBaseFiles = 2'000;
constexpr int kBaseCommits = 200;
constexpr int kLargeCommitFiles = 10'000;
// How many objects the agent's repository holds before the small commits after many.
constexpr int kManyObjects = 30'000;

// The fast-import stream of the repository's history: every file in the first
// commit, then one file changed in each later one.
std::string base_history() {
  std::string stream;
  const auto commit = [&](int number) {
    const std::string message = "Change " + std::to_string(number);
    stream += "commit refs/heads/main\ncommitter Sam Doe <sam@example.com> " + std::to_string(1'600'000'000 + number) +
              " +0000\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
  };
  const auto file = [&](int number, int revision) {
    const std::string content = "file " + std::to_string(number) + ", revision " + std::to_string(revision) +
                                ": a line or two of text as a source file holds\n";
    stream += "M 100644 inline src/f" + std::to_string(number) + ".txt\ndata " + std::to_string(content.size()) +
              "\n" + content + "\n";
  };
  commit(0);
  for (int number = 0; number < kBaseFiles; ++number) file(number, 0);
  for (int number = 1; number < kBaseCommits; ++number) {
    commit(number);
    file((number * 37) % kBaseFiles, number);
  }
  return stream;
}

// The repository at `folder` with the base history, checked out; the error text, or empty.
std::string make_base_repository(const fs::path& folder) {
  fs::create_directories(folder);
  for (const auto& [step, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"init", "--quiet", "--initial-branch=main"}, ""},
           {{"fast-import", "--quiet"}, base_history()},
           {{"repack", "-adq"}, ""},
           {{"reset", "--quiet", "--hard"}, ""}}) {
    auto ran = run_git(folder, step, {.input = input});
    if (!ran) return ran.error().message();
  }
  return "";
}

// The files of the agent's commit number `commit` in the worktree: `files` of them
// under agent/, each with new content.
void write_agent_files(const fs::path& worktree, int files, int commit) {
  for (int number = 0; number < files; ++number) {
    testing::write_file(worktree / "agent" / ("f" + std::to_string(number) + ".txt"),
                        "commit " + std::to_string(commit) + ", file " + std::to_string(number) + "\n");
  }
}

// The peer: git fetch of the agent's branch from its repository into the clone.
Result<std::string> fetch_from_agent(const fs::path& clone, const fs::path& worktree, const std::string& branch) {
  return run_git(clone, {"fetch", "--quiet", task_repository_folder(worktree).string(),
                         "+refs/heads/" + branch + ":refs/heads/taken"});
}

Result<std::string> clone_of(const fs::path& repository, const fs::path& clone) {
  return run_git(clone.parent_path(), {"clone", "--quiet", "--no-local", repository.string(), clone.string()});
}

// The repository, the task's worktree with its own repository as a sandboxed launch
// leaves it, and the peer's clone; made on first use and removed at exit.
class TakeRepository {
 public:
  static TakeRepository& get() {
    static TakeRepository instance;
    return instance;
  }

  const std::string& failure() const { return failure_; }
  const fs::path& objects() const { return objects_; }

  // The agent's next commit of `files` files, untimed; false with the error in failure().
  bool agent_commits(int files) {
    try {
      write_agent_files(worktree_.folder, files, ++commits_);
      testing::git(worktree_.folder, {"add", "-A"});
      // git's upkeep of the agent's repository waits for agent_upkeep, so that it
      // neither runs beside the timed steps nor packs what they are to read.
      testing::git(worktree_.folder,
                   {"-c", "gc.auto=0", "commit", "--quiet", "-m", "Agent commit " + std::to_string(commits_)});
      return true;
    } catch (const std::exception& error) {
      return fail(error.what());
    }
  }

  // What the agent's git does after its commit, untimed: past its limit of loose
  // objects it packs them in the agent's repository.
  bool agent_upkeep() {
    try {
      testing::git(worktree_.folder, {"-c", "gc.autoDetach=false", "gc", "--auto", "--quiet"});
      return true;
    } catch (const std::exception& error) {
      return fail(error.what());
    }
  }

  bool take() {
    auto taken = take_sandboxed_commits(worktree_);
    return taken || fail(taken.error().message());
  }
  bool fetch() {
    auto fetched = fetch_from_agent(peer_, worktree_.folder, branch_);
    return fetched || fail(fetched.error().message());
  }

 private:
  TakeRepository() { failure_ = build(); }

  bool fail(std::string message) {
    failure_ = std::move(message);
    return false;
  }

  // The error text, or empty when everything is made.
  std::string build() {
    const fs::path repository = env_.root() / "repos" / "app";
    if (std::string failed = make_base_repository(repository); !failed.empty()) return failed;
    objects_ = repository / ".git" / "objects";
    const fs::path workspace = env_.data_dir() / "workspaces" / "task-1";
    auto made = create_task_worktree(repository.string(), workspace, branch_, "main");
    if (!made) return made.error().message();
    auto record = open_task_worktree(repository.string(), made->path);
    if (!record) return record.error().message();
    worktree_ = *record;
    if (auto prepared = prepare_task_repository(worktree_); !prepared) return prepared.error().message();
    peer_ = env_.root() / "repos" / "peer";
    if (auto cloned = clone_of(repository, peer_); !cloned) return cloned.error().message();
    return "";
  }

  testing::TestEnvironment env_;  // git's identity and the data folder
  fs::path objects_;
  fs::path peer_;
  std::string branch_ = "corvanite/app-1-task";
  WorktreeRecord worktree_;
  int commits_ = 0;
  std::string failure_;
};

void run_takes(benchmark::State& state, int files) {
  TakeRepository& repo = TakeRepository::get();
  if (!repo.failure().empty()) return state.SkipWithError(repo.failure().c_str());
  std::vector<double> our_ms, peer_ms, our_cpu_ms, peer_cpu_ms;
  for (auto _ : state) {
    if (!repo.agent_commits(files)) return state.SkipWithError(repo.failure().c_str());
    // The fetch first: once the take has brought the objects in, the fetch would find
    // them packed in the repository the agent's borrows from, and only copy them.
    bool fetched = false;
    peer_cpu_ms.push_back(
        bench::children_cpu_ms([&] { peer_ms.push_back(bench::time_ms([&] { fetched = repo.fetch(); })); }));
    if (!fetched) return state.SkipWithError(repo.failure().c_str());
    bool taken = false;
    our_cpu_ms.push_back(bench::children_cpu_ms([&] { our_ms.push_back(bench::time_ms([&] { taken = repo.take(); })); }));
    if (!taken || !repo.agent_upkeep()) return state.SkipWithError(repo.failure().c_str());
    state.SetIterationTime(our_ms.back() / 1e3);
  }
  bench::report_beside_peer(state, "take", our_ms, "fetch", peer_ms);
  bench::report_cpu_beside_peer(state, "take", our_cpu_ms, "fetch", peer_cpu_ms);
  bench::report_load(state);
  std::size_t packs = 0;
  for (const auto& entry : fs::directory_iterator(repo.objects() / "pack")) packs += entry.path().extension() == ".idx";
  state.counters["packs"] = static_cast<double>(packs);
}

void BM_TakeSmall(benchmark::State& state) { run_takes(state, 1); }
BENCHMARK(BM_TakeSmall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_TakePacked(benchmark::State& state) { run_takes(state, static_cast<int>(kUnpackLimit)); }
BENCHMARK(BM_TakePacked)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(static_cast<benchmark::IterationCount>(2 * kTakenPackLimit + 4));

void BM_TakeLarge(benchmark::State& state) { run_takes(state, kLargeCommitFiles); }
BENCHMARK(BM_TakeLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// The browser host on a data folder of its own with a sandboxed task, its agent a
// shell inside the real sandbox runtime, and the peer's clone; made on first use,
// stopped and removed at exit.
class HostedTake {
 public:
  static HostedTake& get() {
    static HostedTake instance;
    return instance;
  }
  const std::string& failure() const { return failure_; }
  int objects_committed() const { return objects_committed_; }

  // The agent's next commit of `files` files, in its sandbox, untimed; then, when
  // asked, the upkeep its git does after a commit, which packs what it holds loose.
  bool agent_commits(int files, bool then_upkeep) {
    try {
      write_agent_files(worktree_, files, ++commits_);
      host_->shell_agent_runs(task_id_, "git add -A && git -c gc.auto=0 commit --quiet -m 'Agent commit " +
                                            std::to_string(commits_) + "'" +
                                            (then_upkeep ? " && git -c gc.autoDetach=false gc --auto --quiet" : ""));
      objects_committed_ += files + 3;  // its files, the folder of them, the top folder and the commit
      return true;
    } catch (const std::exception& error) {
      return fail(error.what());
    }
  }
  // The page's read of the task, as its detail view makes it.
  bool read() {
    const auto reply = host_->call("branch_has_commits", {{"projectId", project_id_}, {"taskId", task_id_}});
    return (reply && (*reply)["ok"] == true) || fail("branch_has_commits: " + (reply ? reply->dump() : "no answer"));
  }
  bool fetch() {
    auto fetched = fetch_from_agent(peer_, worktree_, branch_);
    return fetched || fail(fetched.error().message());
  }

 private:
  HostedTake() { failure_ = build(); }
  ~HostedTake() {
    if (host_) host_->stop();
  }
  bool fail(std::string message) {
    failure_ = std::move(message);
    return false;
  }

  std::string build() {
    testing::place_shell_agents_in_sandbox(env_);
    const fs::path repository = env_.root() / "repos" / "app";
    if (std::string failed = make_base_repository(repository); !failed.empty()) return failed;
    host_ = std::make_unique<testing::ServedHost>(env_.root() / "host", std::map<std::string, std::optional<std::string>>{});
    project_id_ = testing::create_sandboxed_project(*host_, repository);
    task_id_ = host_->ok("create_task", {{"projectId", project_id_}, {"title", "Task"}})["id"];
    host_->start_shell_agent({{"projectId", project_id_}, {"taskId", task_id_}});
    worktree_ = env_.data_dir() / "workspaces" / task_id_ / "app";
    if (!fs::exists(worktree_ / ".git")) return "no worktree at " + worktree_.string();
    branch_ = host_->ok("list_commits", {{"projectId", project_id_}, {"taskId", task_id_}})[0]["branch"];
    peer_ = env_.root() / "repos" / "peer";
    if (auto cloned = clone_of(repository, peer_); !cloned) return cloned.error().message();
    return "";
  }

  testing::TestEnvironment env_;
  std::unique_ptr<testing::ServedHost> host_;
  std::string project_id_, task_id_, branch_;
  fs::path worktree_, peer_;
  int commits_ = 0;
  int objects_committed_ = 0;
  std::string failure_;
};

void run_hosted_takes(benchmark::State& state, int files, bool then_upkeep) {
  HostedTake& take = HostedTake::get();
  if (!take.failure().empty()) return state.SkipWithError(take.failure().c_str());
  std::vector<double> our_ms, peer_ms, read_ms;
  for (auto _ : state) {
    if (!take.agent_commits(files, then_upkeep)) return state.SkipWithError(take.failure().c_str());
    bool ok = false;
    peer_ms.push_back(bench::time_ms([&] { ok = take.fetch(); }));
    if (!ok) return state.SkipWithError(take.failure().c_str());
    const double first = bench::time_ms([&] { ok = take.read(); });
    if (!ok) return state.SkipWithError(take.failure().c_str());
    // The same read once taken, a few times: what the first one spent beyond it is the take's.
    std::vector<double> again;
    for (int read = 0; read < 3 && ok; ++read) again.push_back(bench::time_ms([&] { ok = take.read(); }));
    if (!ok) return state.SkipWithError(take.failure().c_str());
    read_ms.push_back(bench::median(again));
    our_ms.push_back(first - read_ms.back());
    state.SetIterationTime(std::max(our_ms.back(), 0.0) / 1e3);
  }
  bench::report_beside_peer(state, "take", our_ms, "fetch", peer_ms);
  bench::report_load(state);
  state.counters["read_median_ms"] = bench::median(read_ms);
}

void BM_TakeThroughHostSmall(benchmark::State& state) { run_hosted_takes(state, 1, false); }
BENCHMARK(BM_TakeThroughHostSmall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_TakeThroughHostLarge(benchmark::State& state) { run_hosted_takes(state, kLargeCommitFiles, false); }
BENCHMARK(BM_TakeThroughHostLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_TakeThroughHostSmallAfterMany(benchmark::State& state) {
  // Untimed, as many large commits as it takes, each taken by a read.
  HostedTake& take = HostedTake::get();
  while (take.failure().empty() && take.objects_committed() < kManyObjects) {
    if (!take.agent_commits(kLargeCommitFiles, false) || !take.read()) break;
  }
  run_hosted_takes(state, 1, false);
  state.counters["agent_objects"] = take.objects_committed();
}
BENCHMARK(BM_TakeThroughHostSmallAfterMany)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_TakeThroughHostLargePacked(benchmark::State& state) { run_hosted_takes(state, kLargeCommitFiles, true); }
BENCHMARK(BM_TakeThroughHostLargePacked)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace corvanite
