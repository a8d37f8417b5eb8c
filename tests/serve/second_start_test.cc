// One program per data folder, as the user meets it with two starts: a start on a
// data folder that another holds touches nothing of it; a second
// `corvanite --serve` (or window) on the data folder of a running host is refused,
// says so with the running host's address but never its token, ends with status 1
// and leaves the first host's work alone: its sandboxed agent session runs on, and the
// folder where its takes hold the agent's objects stays, so its next take works. Once
// the first host is killed with SIGKILL, a child of it still running, the next start
// runs and puts right what the kill left. The agent is the shell standing in for it
// inside the real sandbox runtime, from where it reaches neither the lock nor the
// socket of a second start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/eventually.h"
#include "support/git_fixture.h"
#include "support/held_data_dir.h"
#include "support/sandbox_runtime.h"
#include "support/served_host.h"
#include "support/spawned_process.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::chrono::seconds kWait = kServedWait;

// The names below a folder, each with its size, for telling that nothing changed.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    const auto size = entry->is_regular_file(ignored) ? entry->file_size(ignored) : 0;
    names.push_back(entry->path().lexically_relative(folder).string() + " " + std::to_string(size));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What lies below a folder: every entry with its kind, size and time of change.
std::vector<std::string> state_of(const fs::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    entries.push_back(entry.path().lexically_relative(folder).string() + " " + std::to_string(info.st_mode) + " " +
                      std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                      std::to_string(info.st_mtim.tv_nsec));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A start on a data folder whose lock is held touches nothing of it: what a crash
// seems to have left there (a sandboxed session's folder, a take's held objects, an
// operation's note) is another program's live work. With nothing that answers, all
// it says is that Corvanite runs there.
TEST(SecondStart, TouchesNothingOfTheDataFolder) {
  TestEnvironment env;
  const DataDirLock held = hold_data_dir();
  const fs::path data = env.data_dir();
  const std::string task = "0b4a1f3e-5c6d-4e7f-8a9b-0c1d2e3f4a5b";
  write_file(data / "sandbox" / task / "srt-settings.json", "{}");
  write_file(data / "workspaces" / ".corvanite-held-objects" / "incoming-corvanite-1" / "ab" / "cdef", "object");
  write_file(data / "projects" / "p" / "operations" / (task + ".json"), "{}");
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::recursive_directory_iterator(data)) fs::last_write_time(entry.path(), an_hour_ago);
  const std::vector<std::string> before = state_of(data);

  for (const std::vector<std::string>& words : {std::vector<std::string>{"--serve", "--port", "0"}, {}}) {
    std::vector<std::string> argv = {CORVANITE_BINARY_DIR "/corvanite"};
    argv.insert(argv.end(), words.begin(), words.end());
    SpawnedProcess second({argv, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, env.root()});
    EXPECT_EQ(second.wait(kWait), 1) << second.err();
    EXPECT_EQ(second.err(), "Corvanite is already running with this data folder: " + data.string() + "\n");
    EXPECT_EQ(second.out(), "");
  }
  EXPECT_EQ(state_of(data), before);
}

class SecondStartTest : public ::testing::Test {
 protected:
  SecondStartTest() {
    install_fake_program(env_.bin_dir(), "claude");
    env_.set("FAKE_CLAUDE_SHELL", "1");
    place_sandbox_runtime(env_, env_.home() / ".npm");
    host_ = std::make_unique<ServedHost>(env_.root() / "host-1", std::map<std::string, std::optional<std::string>>{});
    project_id_ =
        host_->ok("create_project", {{"name", "App"}, {"key", "APP"}, {"repoPaths", {repo_.string()}}})["id"];
    host_->ok("set_sandbox_enabled", {{"projectId", project_id_}, {"enabled", true}});
    task_id_ = host_->ok("create_task", {{"projectId", project_id_}, {"title", "Work"}})["id"];
  }

  json ids() const { return {{"projectId", project_id_}, {"taskId", task_id_}}; }

  void agent_commits(const std::string& name) {
    host_->shell_agent_runs(task_id_, "printf '" + name + "\\n' > " + name + ".txt && git add " + name +
                                          ".txt && git commit -q -m " + name);
  }
  // The agent's commits as the host lists them, which takes them first.
  std::string listed_commits() { return host_->ok("list_commits", ids()).dump(); }

  // Another start on the same data folder, ended within the wait.
  std::unique_ptr<SpawnedProcess> start_again(std::vector<std::string> words, const std::string& name) {
    words.insert(words.begin(), CORVANITE_BINARY_DIR "/corvanite");
    fs::create_directories(env_.root() / name);
    return std::make_unique<SpawnedProcess>(SpawnedProcess::Options{
        std::move(words), {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, env_.root() / name});
  }

  fs::path held_objects() const { return env_.data_dir() / "workspaces" / ".corvanite-held-objects"; }

  TestEnvironment env_;
  fs::path repo_ = fs::canonical(make_repository_with_origin(env_.root() / "repos", "app").repository);
  std::unique_ptr<ServedHost> host_;
  std::string project_id_;
  std::string task_id_;
};

TEST_F(SecondStartTest, IsRefusedWithTheAddressAndTheFirstHostGoesOnUnharmed) {
  host_->start_shell_agent(ids());
  agent_commits("one");
  // Packed by the agent's git: the take holds the pack for its own git to read.
  host_->shell_agent_runs(task_id_, "git repack -dq");
  ASSERT_THAT(listed_commits(), HasSubstr("one"));
  const std::vector<std::string> held = listing(held_objects());
  ASSERT_FALSE(held.empty()) << "the take held nothing";
  // From inside the sandbox the agent reaches neither the lock (to keep the next start
  // out, once it could take it) nor the way in of a second start.
  for (const char* file : {kDataDirLockFile, "corvanite.sock"}) {
    const std::string path = (env_.data_dir() / file).string();
    host_->shell_agent_runs(task_id_, "if [ -e " + path + " ] || cat " + path + " >/dev/null 2>&1; then echo reached " +
                                          path + "; exit 1; fi");
  }

  for (const auto& [words, name] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--serve", "--port", "0"}, "second-serve"}, {{}, "second-window"}}) {
    SCOPED_TRACE(name);
    auto second = start_again(words, name);
    ASSERT_EQ(second->wait(kWait), 1) << second->err();
    const std::string said = second->out() + second->err();
    EXPECT_THAT(second->err(), HasSubstr("Corvanite is already running with this data folder: " +
                                         env_.data_dir().string() + " (as the browser host at http://127.0.0.1:"));
    EXPECT_THAT(said, Not(HasSubstr("token=")));
    EXPECT_THAT(said, Not(HasSubstr("0123456789abcdef")));  // the first host's token
    EXPECT_EQ(second->out(), "");
  }

  // The first host's session runs on, its task as it was, and its takes still work.
  const json task = host_->ok("get_task", ids());
  EXPECT_EQ(task["session"]["running"], true) << task.dump();
  EXPECT_EQ(task["state"], "in_progress") << task.dump();
  EXPECT_EQ(listing(held_objects()), held);
  agent_commits("two");
  EXPECT_THAT(listed_commits(), HasSubstr("two"));
}

TEST_F(SecondStartTest, AfterTheFirstIsKilledTheNextRunsAndPutsRightWhatTheKillLeft) {
  // A task whose agent runs outside the sandbox leaves a program running that the
  // kill does not end: a child of the host's, which inherited what the host left open
  // across its exec.
  host_->ok("set_sandbox_enabled", {{"projectId", project_id_}, {"enabled", false}});
  const std::string plain_task = host_->ok("create_task", {{"projectId", project_id_}, {"title", "Plain"}})["id"];
  host_->start_shell_agent({{"projectId", project_id_}, {"taskId", plain_task}});
  const fs::path pid_file = env_.root() / "lingering.pid";
  host_->shell_agent_runs(plain_task, "nohup /bin/sleep 600 >/dev/null 2>&1 & echo $! > " + pid_file.string());
  // The sandboxed session, whose runtime folder a kill leaves behind.
  host_->ok("set_sandbox_enabled", {{"projectId", project_id_}, {"enabled", true}});
  host_->start_shell_agent(ids());
  const fs::path sandbox_folder = env_.data_dir() / "sandbox" / task_id_;
  ASSERT_TRUE(fs::exists(sandbox_folder));

  host_->kill();
  pid_t lingering = 0;
  std::ifstream(pid_file) >> lingering;
  ASSERT_GT(lingering, 0);
  ASSERT_EQ(::kill(lingering, 0), 0) << "the child did not outlive the host";

  host_ = std::make_unique<ServedHost>(env_.root() / "host-2", std::map<std::string, std::optional<std::string>>{});
  EXPECT_TRUE(eventually([&] { return !fs::exists(sandbox_folder); }, kWait)) << host_->err();
  host_->start_shell_agent(ids());
  agent_commits("after");
  EXPECT_THAT(listed_commits(), HasSubstr("after"));
  ::kill(lingering, SIGKILL);
}

}  // namespace
}  // namespace corvanite::testing
