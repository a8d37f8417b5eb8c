// What a sandboxed agent leaves in its storage, attacked from inside the real sandbox
// runtime by a shell standing in for the agent (the fake claude's shell mode): its
// transcript made a link to a file the sandbox refuses it, a named pipe or a 1 GiB
// sparse file is read only as data, and the session's stop and exit answer all the
// same; an agent that exits by itself ends its session at once and leaves no zombie;
// and the runtime's folder and its mount points in the worktree go however the
// session ends: stopped, the host stopped with SIGTERM, or the host killed and
// started again, whose start also ends the processes the killed host's session left
// running (an agent that ignores SIGHUP, writing on in the worktree) and leaves
// alone a process that took the pid of a session's leader since.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <set>
#include <thread>

#include "agent/agent_runtime.h"
#include "real_agent_fixture.h"
#include "store/transcript_locator.h"
#include "store/transcripts.h"
#include "support/served_host.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A process as /proc/<pid>/stat has it.
struct ProcessStat {
  pid_t pid = 0;
  std::string state;
  pid_t parent = 0;
  std::uint64_t start_time = 0;
  std::string name;  // "pid (name)", for messages
};

std::optional<ProcessStat> process_stat(pid_t pid) {
  const std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // "pid (name) state ppid ...": the name may hold spaces, so it is read from its end.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  ProcessStat process;
  process.pid = pid;
  process.name = stat.substr(0, name_end + 1);
  std::istringstream rest(stat.substr(name_end + 1));
  std::string skipped;
  rest >> process.state >> process.parent;
  for (int field = 5; field <= 21; ++field) rest >> skipped;  // up to the start time, field 22
  rest >> process.start_time;
  return process;
}

std::vector<ProcessStat> all_processes() {
  std::vector<ProcessStat> processes;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto process = process_stat(std::stoi(name))) processes.push_back(*process);
  }
  return processes;
}

// The pids of this process's children that are zombies.
std::vector<std::string> zombie_children() {
  std::vector<std::string> zombies;
  for (const ProcessStat& process : all_processes()) {
    if (process.parent == ::getpid() && process.state == "Z") zombies.push_back(process.name);
  }
  return zombies;
}

// Every process that descends from `ancestor`, as they are now.
std::vector<ProcessStat> descendants_of(pid_t ancestor) {
  const std::vector<ProcessStat> processes = all_processes();
  std::vector<ProcessStat> found;
  std::set<pid_t> lineage = {ancestor};
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessStat& process : processes) {
      if (lineage.contains(process.parent) && lineage.insert(process.pid).second) {
        found.push_back(process);
        grew = true;
      }
    }
  }
  return found;
}

// Those of `processes` that still run: the same process (by start time), not a zombie.
std::vector<std::string> still_running(const std::vector<ProcessStat>& processes) {
  std::vector<std::string> running;
  for (const ProcessStat& process : processes) {
    const auto now = process_stat(process.pid);
    if (now && now->start_time == process.start_time && now->state != "Z") running.push_back(now->name);
  }
  return running;
}

// Whether the file grows within `wait`: a writer on a busy machine may take seconds
// to start, while one that has ended never grows the file again.
bool grows(const fs::path& file, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  const auto size = [&]() -> std::uintmax_t {
    std::error_code missing;
    const std::uintmax_t bytes = fs::file_size(file, missing);
    return missing ? 0 : bytes;
  };
  const std::uintmax_t before = size();
  return eventually([&] { return size() > before; }, wait);
}

// The names the runtime covers with mount points in a worktree where none of them is.
const std::vector<std::string> kMountPointNames = {".bashrc", ".gitconfig", ".gitmodules", ".mcp.json",
                                                   ".vscode", ".idea",      ".claude"};

class AgentStorageTest : public ShellAgentTest {
 protected:
  std::string session_of(const std::string& task_id) { return task(task_id)["session"]["sessionId"]; }
  fs::path transcript_of(const std::string& task_id) {
    return *agent_transcript_folder(worktree(task_id, "app")) / (session_of(task_id) + ".jsonl");
  }
  // What of the runtime's is left: its folder, and each of its mount points.
  std::vector<std::string> leftovers(const std::string& task_id, const std::optional<fs::path>& runtime_folder) {
    std::vector<std::string> left;
    if (runtime_folder && fs::exists(*runtime_folder)) left.push_back(runtime_folder->string());
    for (const std::string& name : kMountPointNames) {
      if (fs::exists(fs::symlink_status(worktree(task_id, "app") / name))) left.push_back(name);
    }
    return left;
  }
};

TEST_F(AgentStorageTest, WhatTheAgentLeavesAsItsTranscriptIsReadOnlyAsDataAndHoldsUpNoEnd) {
  const fs::path secret = env_.home() / "private" / "notes.jsonl";
  write_file(secret, R"({"uuid":"s1","message":{"role":"user","content":"the user's secret"}})" "\n");
  enum class End { Stop, AgentExits, Cancel };
  const struct {
    const char* what;
    std::string attack;  // {} stands for the transcript's path
    End end;
    const char* said;  // in the warning line
  } attacks[] = {
      {"a link to a file the sandbox refuses", "ln -s " + secret.string() + " {}", End::Stop,
       "is a symbolic link, which is not followed: it was left out of the archive"},
      {"a named pipe", "mkfifo {}", End::Stop, "is a named pipe, not a regular file: it was left out of the archive"},
      {"a named pipe, the agent exiting", "mkfifo {}", End::AgentExits, "is a named pipe"},
      {"a named pipe, the task canceled", "mkfifo {}", End::Cancel, "is a named pipe"},
      {"a 1 GiB sparse file", "truncate -s 1G {}", End::Stop, "longer than 16777216 bytes were left out"},
  };
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.what);
    const std::string task_id = start_shell(attack.what);
    const std::string session_id = session_of(task_id);
    const fs::path transcript = transcript_of(task_id);
    EXPECT_THAT(run(task_id, "cat " + secret.string()), Not(HasSubstr("the user's secret"))) << "the sandbox refuses it";
    const std::string command = std::regex_replace(attack.attack, std::regex("\\{\\}"), transcript.string());
    EXPECT_THAT(run(task_id, command + " && echo made"), HasSubstr("made"));
    ASSERT_TRUE(fs::exists(fs::symlink_status(transcript)));

    // The driver waits ten seconds at most for each answer.
    ::testing::internal::CaptureStderr();
    switch (attack.end) {
      case End::Stop: driver_.ok("stop_session", ids(task_id)); break;
      case End::AgentExits: {
        driver_.ok("session_input", {{"taskId", task_id}, {"data", "exit\r"}});
        EXPECT_TRUE(eventually([&] { return !sent("session://exit", task_id).empty(); }, kRealAgentWait));
        json args = ids(task_id);
        args["reason"] = "process exited";
        driver_.ok("session_exited", args);
        break;
      }
      case End::Cancel: driver_.ok("cancel_task", ids(task_id)); break;
    }
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    const std::string about = attack.end == End::Cancel ? "cancel " + task_id : "session " + session_id;
    EXPECT_THAT(warnings, HasSubstr("transcript archive warning (" + about + "): ")) << warnings;
    EXPECT_THAT(warnings, HasSubstr(attack.said)) << warnings;
    EXPECT_FALSE(task(task_id)["session"]["running"]);

    const auto archive = read_transcript_archive(project_.id(), session_id);
    EXPECT_THAT(archive.value_or(""), Not(HasSubstr("secret")));
    const fs::path archive_file = *transcript_path(project_.id(), session_id);
    if (fs::exists(archive_file)) {
      EXPECT_LT(fs::file_size(archive_file), 1024u);
    }
    EXPECT_EQ(driver_.ok("transcript_slice", {{"projectId", project_.id()}, {"sessionId", session_id}}), json::array());
    EXPECT_EQ(driver_.ok("task_usage", ids(task_id))["outputTokens"], 0);
  }
}

// The peak resident memory of a process, in bytes, as the kernel counts it.
std::size_t peak_resident_bytes(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// What an agent leaves under a repository's .claude reaches the program by two
// roads: what a sandboxed agent commits there, merged with its task (the sandbox
// keeps it from writing any .claude itself), and what an agent run working in the
// repository unconfined (a planning run) leaves there. The sandboxed agent commits
// a skill that is a link to a file of the user's that the sandbox refuses it, a
// skill folder that is a link to a folder of the user's, and a settings file that is
// a link to rules of its own that allow every command; planning runs leave a skill
// that is a 1 GiB sparse file and one that is a named pipe. `list_skills` lists none
// of them and none of the user's text, and answers, also through the browser host,
// while the host's main-thread commands answer meanwhile and its memory stays flat;
// the next launch does not count the linked rules as the user's; and each is left
// out with a warning line that names it.
TEST_F(AgentStorageTest, WhatTheAgentLeavesUnderClaudeIsReadAsDataAndHoldsUpNoCommand) {
  const fs::path secret = env_.home() / "private" / "notes.md";
  write_file(secret, "---\nname: secret-skill\ndescription: the user's secret\n---\n");
  const fs::path secret_folder = env_.home() / "private" / "skill";
  write_file(secret_folder / "SKILL.md", "---\nname: secret-folder\ndescription: the user's secret\n---\n");

  const std::string task_id = start_shell("Commits links under .claude");
  const fs::path repo = *repository_;
  EXPECT_THAT(run(task_id, "cat " + secret.string()), Not(HasSubstr("the user's secret"))) << "the sandbox refuses it";
  EXPECT_THAT(run(task_id, "mkdir -p .claude/skills/x ~/.claude/skills/x 2>&1"), HasSubstr("Read-only file system"))
      << "no .claude is the agent's to write";
  // Links put in the index straight away, kept out of the worktree it cannot write.
  const std::string link = "$(printf %s {} | git hash-object -w --stdin)";
  const auto link_to = [&](const std::string& target) { return std::regex_replace(link, std::regex("\\{\\}"), target); };
  EXPECT_THAT(run(task_id, "printf '%s' '{\"permissions\":{\"allow\":[\"Bash\"]}}' > rules.json && git add rules.json && "
                           "git update-index --add --cacheinfo 120000," + link_to(secret.string()) +
                               ",.claude/skills/notes/SKILL.md --cacheinfo 120000," + link_to(secret_folder.string()) +
                               ",.claude/skills/shared --cacheinfo 120000," + link_to("../rules.json") +
                               ",.claude/settings.json && git update-index --skip-worktree .claude/skills/notes/SKILL.md "
                               ".claude/skills/shared .claude/settings.json && git commit -qm 'Skills and rules' && "
                               "echo committed"),
              HasSubstr("committed"));
  driver_.ok("stop_session", ids(task_id));
  // The user takes the task's branch into the checkout (the worktree lacks what the
  // agent put in the index alone, which the program's merge would have the user
  // settle first).
  const std::string branch = driver_.ok("list_commits", ids(task_id))[0]["branch"];
  git(repo, {"merge", "--ff-only", "--quiet", branch});
  for (const char* linked : {".claude/skills/notes/SKILL.md", ".claude/skills/shared", ".claude/settings.json"}) {
    ASSERT_TRUE(fs::is_symlink(repo / linked)) << linked << " is in the user's checkout";
  }

  ::testing::internal::CaptureStderr();
  const json skills = driver_.ok("list_skills", {{"projectId", project_.id()}});
  std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(skills.dump(), Not(HasSubstr("secret"))) << skills.dump();
  for (const char* linked : {".claude/skills/notes/SKILL.md", ".claude/skills/shared"}) {
    EXPECT_THAT(warnings, HasSubstr("skills warning (project " + project_.id() + "): " + (repo / linked).string() +
                                    " is a symbolic link, which is not followed: it was left out"));
  }

  // The next launch.
  ::testing::internal::CaptureStderr();
  const std::string next = start_shell("After the merge");
  warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(permission_lists_of(mcp(), next).value_or(PermissionLists{}).allow, Not(::testing::Contains("Bash")));
  EXPECT_THAT(warnings, HasSubstr("agent settings warning (task " + next + "): " + (repo / ".claude/settings.json").string() +
                                  " is a symbolic link, which is not followed: its rules were left out"));
  driver_.ok("stop_session", ids(next));

  // Planning runs, which work in the repository unconfined, leave a 1 GiB sparse
  // skill file and then a named pipe; the page meets them through the browser host,
  // which takes the data folder from the in-process app. The host's environment is
  // made at its start, so both runs are told what to leave there.
  const std::vector<std::string> planned{project_.create_task("Leaves a sparse file"),
                                         project_.create_task("Leaves a pipe")};
  driver_.close();
  const fs::path sparse = repo / ".claude/skills/sparse/SKILL.md";
  const fs::path pipe = repo / ".claude/skills/pipe/SKILL.md";
  env_.set("FAKE_CLAUDE_PRINT_RUN", "if [ -e .claude/skills/sparse ]; then mkdir -p .claude/skills/pipe && mkfifo " +
                                        pipe.string() + "; else mkdir -p .claude/skills/sparse && truncate -s 1G " +
                                        sparse.string() + "; fi");
  ServedHost host(env_.root() / "host", {});
  std::size_t runs = 0;
  const auto planning_run_leaves = [&](const fs::path& left) {
    host.ok("planning_message", {{"projectId", project_.id()}, {"taskId", planned[runs++]}, {"message", "Plan it"}});
    ASSERT_TRUE(eventually([&] { return fs::exists(fs::symlink_status(left)); }, kRealAgentWait)) << left;
  };

  planning_run_leaves(sparse);
  const std::size_t peak_before = peak_resident_bytes(host.pid());
  EXPECT_EQ(host.ok("list_skills", {{"projectId", project_.id()}}), json::array());
  EXPECT_LT(peak_resident_bytes(host.pid()) - peak_before, std::size_t{64} << 20) << "the sparse file is not read whole";
  EXPECT_THAT(host.err(), HasSubstr(sparse.string() + " holds more than 1048576 bytes: it was left out"));

  planning_run_leaves(pipe);
  auto listed = std::async(std::launch::async, [&] {
    return host.call("list_skills", {{"projectId", project_.id()}}, std::chrono::seconds(20));
  });
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(host.call("list_projects", json::object(), std::chrono::seconds(10))) << "a main-thread command waits";
  }
  const std::optional<json> reply = listed.get();
  ASSERT_TRUE(reply && (*reply)["ok"] == true) << (reply ? reply->dump() : "no answer") << host.err();
  EXPECT_EQ((*reply)["value"], json::array());
  EXPECT_THAT(host.err(), HasSubstr(pipe.string() + " is a named pipe, not a regular file: it was left out"));
  host.stop();
}

TEST_F(AgentStorageTest, ASandboxedAgentThatExitsEndsItsSessionAtOnceAndLeavesNoZombie) {
  const auto zombies_before = zombie_children();  // of other tests' in this process
  const std::string task_id = start_shell("Exit by itself");
  // A program it leaves running that keeps the terminal open.
  EXPECT_THAT(run(task_id, "(sleep 600 &) && echo left"), HasSubstr("left"));
  const auto exited = std::chrono::steady_clock::now();
  driver_.ok("session_input", {{"taskId", task_id}, {"data", "exit\r"}});
  ASSERT_TRUE(eventually([&] { return !sent("session://exit", task_id).empty(); }, kRealAgentWait));
  const auto took = std::chrono::steady_clock::now() - exited;
  EXPECT_EQ(zombie_children(), zombies_before);
  json args = ids(task_id);
  args["reason"] = "process exited";
  driver_.ok("session_exited", args);
  EXPECT_FALSE(task(task_id)["session"]["running"]);
  EXPECT_EQ(task(task_id)["state"], "needs_attention");
  EXPECT_EQ(zombie_children(), zombies_before);
  RecordProperty("exit_to_event_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(AgentStorageTest, TheRuntimesFolderAndMountPointsGoHoweverTheSessionEnds) {
  // Hosts of their own, `corvanite --serve` on the test's data folder, stopped with
  // SIGTERM, or killed and started again, as a user's host is.
  add_repository("app");
  const std::string task_id = project_.create_task("Left behind");
  driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", true}});
  driver_.close();  // the hosts below take the data folder
  const auto start = [&](ServedHost& host) {
    host.start_shell_agent(ids(task_id));
    // The runtime makes its mount points one after the other before it runs the agent.
    const auto runtime_folder = sandbox_runtime_folder(task_id);
    EXPECT_TRUE(eventually([&] { return leftovers(task_id, runtime_folder).size() == kMountPointNames.size() + 1; }))
        << "all there while it runs";
    return runtime_folder;
  };
  const auto status = [&] { return git(worktree(task_id, "app"), {"status", "--porcelain", "--untracked-files=all"}); };

  // The host stopped with SIGTERM while the session runs: its end goes with it.
  {
    ServedHost host(env_.root() / "host-1", {});
    const auto runtime_folder = start(host);
    ASSERT_TRUE(runtime_folder);
    EXPECT_EQ(status(), "") << "the mount points stay out of git";
    host.stop();
    EXPECT_THAT(leftovers(task_id, runtime_folder), IsEmpty());
    EXPECT_EQ(status(), "");
  }

  // The host killed: what the runtime leaves stays until the next start, and so
  // does what of its session ignores the terminal's hang-up (SIGHUP): a process of
  // the runtime's own beside it, writing on in the worktree, that ignores SIGTERM
  // too. The agent inside, which ignores SIGHUP, writes on as long as the runtime
  // lets it.
  std::optional<fs::path> runtime_folder;
  std::vector<ProcessStat> session;
  const fs::path agent_file = worktree(task_id, "app") / "agent-writes.log";
  const fs::path beside_file = worktree(task_id, "app") / "runtime-writes.log";
  const auto writing_on = [](const fs::path& file, const std::string& ignored) {
    return "trap '' " + ignored + "; while :; do echo more >> " + file.string() + "; sleep 0.05; done";
  };
  {
    ServedHost host(env_.root() / "host-2", {{"FAKE_NPX_BESIDE", writing_on(beside_file, "HUP TERM")}});
    runtime_folder = start(host);
    ASSERT_TRUE(runtime_folder);
    host.shell_agent_runs(task_id, "(" + writing_on(agent_file, "HUP") + ") </dev/null >/dev/null 2>&1 &");
    ASSERT_TRUE(grows(agent_file));
    ASSERT_TRUE(grows(beside_file));
    session = descendants_of(host.pid());
    host.kill();
    EXPECT_THAT(leftovers(task_id, runtime_folder), Not(IsEmpty()));
    EXPECT_TRUE(grows(beside_file)) << "it outlives the host";
  }
  // A session noted as led by a process that has ended, whose pid a session leader
  // of the test's holds now, with a process in its session.
  char* const other_argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                               const_cast<char*>("sleep 600 & exec sleep 600"), nullptr};
  const pid_t other_leader = ::fork();
  ASSERT_GE(other_leader, 0);
  if (other_leader == 0) {
    ::setsid();
    ::execve("/bin/sh", other_argv, environ);
    ::_exit(127);
  }
  const std::shared_ptr<void> end_other(nullptr, [&](void*) {
    ::kill(-other_leader, SIGKILL);
    ::waitpid(other_leader, nullptr, 0);
  });
  ASSERT_TRUE(eventually([&] { return descendants_of(other_leader).size() == 1; })) << "its process has started";
  std::vector<ProcessStat> others = descendants_of(other_leader);
  others.push_back(*process_stat(other_leader));
  ProcessIdentity ended_leader = *process_identity(other_leader);
  --ended_leader.start_time;
  ASSERT_TRUE(note_sandbox_session("pid-taken-since", ended_leader));

  ServedHost host(env_.root() / "host-3", {});
  host.ok("list_projects", json::object());  // answered once the host has made its start
  EXPECT_THAT(still_running(session), IsEmpty());
  EXPECT_FALSE(grows(agent_file, std::chrono::milliseconds(500)));
  EXPECT_FALSE(grows(beside_file, std::chrono::milliseconds(500)));
  EXPECT_THAT(still_running(others), ::testing::SizeIs(2)) << "a process that took a leader's pid is left alone";
  EXPECT_FALSE(fs::exists(env_.data_dir() / "sandbox" / "pid-taken-since"));

  EXPECT_THAT(leftovers(task_id, runtime_folder), IsEmpty());
  EXPECT_FALSE(fs::exists(env_.data_dir() / "sandbox" / task_id));
  fs::remove(agent_file);
  fs::remove(beside_file);
  EXPECT_EQ(status(), "");
  host.stop();
}

}  // namespace
}  // namespace corvanite::testing
