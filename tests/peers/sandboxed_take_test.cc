// What the program reads of a sandboxed agent's objects when it takes its commits,
// attacked from where the agent works: a shell in its place inside the real sandbox
// runtime, the task read through the browser host as the page reads it. In place of
// an object the take needs the agent puts a link to a copy of it that the sandbox
// keeps from the agent, a named pipe, a link as the object's folder, or a file that
// claims gigabytes: the page's read refuses the take at once, naming what is in the
// way, reads nothing outside, and changes nothing of the repository; once the agent
// puts its object back, the next read takes its work without a hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "support/git_fixture.h"
#include "support/served_host.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;

class SandboxedTakeTest : public ::testing::Test {
 protected:
  SandboxedTakeTest() {
    place_shell_agents_in_sandbox(env_);
    host_ = std::make_unique<ServedHost>(env_.root() / "host", std::map<std::string, std::optional<std::string>>{});
    project_id_ = create_sandboxed_project(*host_, repo_);
  }
  ~SandboxedTakeTest() override { host_->stop(); }

  json ids(const std::string& task_id) const { return {{"projectId", project_id_}, {"taskId", task_id}}; }
  std::string branch_tip(const std::string& branch) { return git(repo_, {"rev-parse", "refs/heads/" + branch}); }

  TestEnvironment env_;
  fs::path repo_ = fs::canonical(make_repository_with_origin(env_.root() / "repos", "app").repository);
  std::unique_ptr<ServedHost> host_;
  std::string project_id_;
};

TEST_F(SandboxedTakeTest, WhatTheAgentPutsInPlaceOfAnObjectTheTakeNeedsIsRefusedAtOnceAndReadsNothingOutside) {
  // Where the sandbox keeps the agent out: copies of its object there, as a file and
  // in a folder of the objects' own layout.
  const fs::path outside = env_.home() / "private";
  // The shell's words for the loose file of the blob of work.txt ($f) and its folder ($d).
  const std::string object = "f=$(git rev-parse --git-path objects)/$(git rev-parse HEAD:work.txt | cut -c1-2)/"
                             "$(git rev-parse HEAD:work.txt | cut -c3-); d=$(dirname $f); ";
  const struct {
    const char* what;
    std::string plant;
    std::string put_back;
    const char* said;
  } attacks[] = {
      {"a link to a copy the sandbox keeps from it", "rm -f $f && ln -s " + (outside / "object").string() + " $f",
       "rm -f $f", "which is not a plain file or folder"},
      {"a named pipe", "rm -f $f && mkfifo $f", "rm -f $f", "which is not a plain file or folder"},
      {"its folder a link to a copy", "mv $d $d.moved && ln -s " + (outside / "folder").string() + " $d",
       "rm $d && mv $d.moved $d", "which is not a plain file or folder"},
      {"a file that claims 4 GiB", "rm -f $f && truncate -s 4G $f", "rm -f $f", "cannot be read"},
  };
  int round = 0;
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.what);
    const std::string task_id = host_->ok("create_task", {{"projectId", project_id_}, {"title", attack.what}})["id"];
    host_->start_shell_agent(ids(task_id));
    const std::string branch = host_->ok("list_commits", ids(task_id))[0]["branch"];
    const fs::path worktree = env_.data_dir() / "workspaces" / task_id / "app";
    host_->shell_agent_runs(task_id, "echo 'work " + std::to_string(++round) +
                                         "' > work.txt && git add work.txt && git commit -q -m Work");
    const std::string agent_tip = git(worktree, {"rev-parse", "HEAD"});
    const std::string blob = git(worktree, {"rev-parse", "HEAD:work.txt"});
    const fs::path loose = fs::path(git(worktree, {"rev-parse", "--path-format=absolute", "--git-path", "objects"})) /
                           blob.substr(0, 2) / blob.substr(2);
    fs::remove_all(outside);
    fs::create_directories(outside / "folder");
    fs::copy_file(loose, outside / "object");
    fs::copy_file(loose, outside / "folder" / blob.substr(2));
    // The sandbox keeps it from the agent.
    host_->shell_agent_runs(task_id, "! cat " + (outside / "object").string() + " >/dev/null 2>&1");
    const std::string before = branch_tip(branch);
    const auto objects_before = folder_contents(repo_ / ".git" / "objects");
    host_->shell_agent_runs(task_id, object + attack.plant);

    const auto started = std::chrono::steady_clock::now();
    const auto read = host_->call("branch_has_commits", ids(task_id));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["ok"], false) << read->dump();
    EXPECT_THAT(read->value("error", ""), HasSubstr(worktree.string()));
    EXPECT_THAT(read->value("error", ""), HasSubstr(attack.said));
    EXPECT_EQ(branch_tip(branch), before);
    EXPECT_EQ(folder_contents(repo_ / ".git" / "objects"), objects_before);

    host_->shell_agent_runs(task_id, object + attack.put_back + " && git hash-object -w work.txt >/dev/null");
    const auto taken = host_->call("branch_has_commits", ids(task_id));
    ASSERT_TRUE(taken);
    EXPECT_EQ((*taken)["ok"], true) << taken->dump();
    EXPECT_EQ(branch_tip(branch), agent_tip);
    EXPECT_EQ(git(repo_, {"fsck", "--full", "--no-progress", "--no-dangling"}), "");
    host_->ok("stop_session", ids(task_id));
  }
}

}  // namespace
}  // namespace corvanite::testing
