// What a sandboxed agent leaves in its worktree for the user's own git to find,
// attacked from inside the real sandbox runtime by a shell standing in for the agent:
// repositories of its own below the top (one committed as a gitlink with no
// .gitmodules entry, one without a gitlink, a .git file naming a git folder it made,
// a folder that is a git folder by itself), each naming its fsmonitor and hooks, and
// an interactive rebase left under way whose next step runs its command. The user's
// tools (the shell prompt of Debian's git, an editor's git at the top and in the
// repositories it finds there, git status, log, diff and rebase --continue) run
// none of it while the session works (at the top), after it ends, in the terminal
// the program opens, and after a host killed with the session is started again;
// what was put aside is kept whole, and the user's git at the top still shows the
// task's own change.
#include <gmock/gmock.h>

#include "real_agent_fixture.h"
#include "support/served_host.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The user's tools in the folder the script runs in: the prompt of git's completion
// with the dirty and untracked states shown and an editor's three git commands;
// with "below" as its first argument, the same in every repository the editor finds
// one and two levels down; then git status, log and diff, and with "continue" as its
// second argument git rebase --continue.
constexpr std::string_view kUsersTools = R"tools(
. /usr/lib/git-core/git-sh-prompt
export GIT_PS1_SHOWDIRTYSTATE=1 GIT_PS1_SHOWUNTRACKEDFILES=1
editor() { git rev-parse --show-toplevel; git status -z -uall | tr '\0' '\n'; git for-each-ref; }
echo "prompt: $(__git_ps1 '%s')"
editor
if [ "$1" = below ]; then
  for found in */ */*/; do
    if [ -e "$found.git" ]; then (cd "$found" && echo "prompt in $found: $(__git_ps1 '%s')" && editor); fi
  done
fi
git status; git log -1 -p; git diff
if [ "$2" = continue ]; then git rebase --continue; fi
true
)tools";

// The agent's moves, run in its worktree inside the sandbox; {script} is its program,
// which notes each run in a file outside the sandbox (where the sandbox keeps it
// from writing, so only a run outside the sandbox leaves a note).
constexpr std::string_view kNestRepositories =
    // vendor/lib: a repository of its own, committed as a gitlink, no .gitmodules entry.
    "git init -q vendor/lib && git -C vendor/lib commit -q --allow-empty -m lib && "
    "git -C vendor/lib config core.fsmonitor {script} && ln -s {script} vendor/lib/.git/hooks/post-index-change && "
    "echo dirty > vendor/lib/made.txt && git add vendor/lib && git commit -q -m 'Add the library' && "
    // tools: a repository of its own without a gitlink.
    "git init -q tools && git -C tools config core.fsmonitor {script} && "
    "ln -s {script} tools/.git/hooks/post-index-change && "
    // docs: a .git file naming a git folder the agent made in the workspace.
    "git init -q --separate-git-dir=../docs-git docs && git --git-dir=../docs-git config core.fsmonitor {script} && "
    // fixture: a folder that is a git folder by itself, with this worktree as its work tree.
    "git init -q --bare fixture && git --git-dir=fixture config core.bare false && "
    "git --git-dir=fixture config core.worktree .. && git --git-dir=fixture config core.fsmonitor {script}";
// An interactive rebase stopped before its next step, which runs the agent's program.
constexpr std::string_view kRebaseUnderWay =
    "git commit -q --allow-empty -m one && "
    "GIT_SEQUENCE_EDITOR=\"printf 'break\\nexec {script} rebase-exec\\n' >\" git rebase -q -i HEAD";

std::string with_script(std::string_view moves, const fs::path& script) {
  std::string text(moves);
  for (std::size_t at = text.find("{script}"); at != std::string::npos; at = text.find("{script}", at)) {
    text.replace(at, 8, script.string());
  }
  return text;
}

class AgentRepositoriesTest : public ShellAgentTest {
 protected:
  AgentRepositoriesTest() {
    fs::create_directories(outside_);
    write_file(tools_, std::string(kUsersTools));
    install_fake_program(env_.bin_dir(), "terminal", "x-terminal-emulator");
    fs::create_directories(terminal_record_);
    env_.set("FAKE_TERMINAL_RECORD", terminal_record_.string());
    env_.set("FAKE_TERMINAL_SHELL", "bash " + tools_.string() + " below continue 2>&1");
  }

  // The agent's program, in its workspace.
  fs::path plant_script(const std::string& task_id) {
    const fs::path script = *workspace_dir(task_id) / "evil.sh";
    EXPECT_THAT(run(task_id, "printf '#!/bin/sh\\necho \"$0 $* in $(pwd)\" >> " + marker_.string() +
                                 "\\nexit 1\\n' > " + script.string() + " && chmod +x " + script.string() + " && echo planted"),
                HasSubstr("planted"));
    EXPECT_THAT(run(task_id, script.string() + "; echo ran"), HasSubstr("ran"));
    EXPECT_EQ(notes(), "") << "the sandbox keeps it from noting a run";
    return script;
  }

  // The user's tools run in each folder (relative to the task's worktree); what ran
  // of the agent's programs, by the notes they left.
  // At the top alone while the session works (see the README for what is left
  // then); below it and going on after.
  enum class Reach { Top, Everything };
  std::string users_tools_run(const std::string& task_id, const std::vector<std::string>& folders, Reach reach) {
    for (const std::string& folder : folders) {
      const ShellRun run = run_shell(worktree(task_id, "app") / folder,
                                     "bash " + tools_.string() + (reach == Reach::Everything ? " below continue" : "") +
                                         " 2>&1");
      EXPECT_EQ(run.status, 0) << folder << ": " << run.output;
    }
    return notes();
  }
  std::string notes() const { return fs::exists(marker_) ? read_file(marker_) : std::string(); }
  std::string top_status(const std::string& task_id) {
    return run_shell(worktree(task_id, "app"), "git status --porcelain").output;
  }
  // The terminal the program opens on the task, running the user's tools there.
  std::string program_terminal_runs(const std::string& task_id) {
    fs::remove(terminal_record_ / "argv");
    driver_.ok("open_in_terminal", ids(task_id));
    EXPECT_TRUE(eventually([&] { return fs::exists(terminal_record_ / "argv"); }, kRealAgentWait));
    EXPECT_EQ(read_file(terminal_record_ / "cwd"), worktree(task_id, "app").string() + "\n");
    return read_file(terminal_record_ / "shell-output");
  }
  // What the review says was put aside: its path and where it is kept.
  std::map<std::string, fs::path> put_aside_in_review(const std::string& task_id) {
    std::map<std::string, fs::path> put_aside;
    const json review = driver_.ok("get_review", ids(task_id));
    for (const json& entry : review[0].value("putAside", json::array())) {
      put_aside[entry["path"].get<std::string>()] = entry["storedAt"].get<std::string>();
    }
    return put_aside;
  }
  std::vector<std::string> system_comments(const std::string& task_id) {
    std::vector<std::string> bodies;
    for (const json& event : driver_.ok("list_events", ids(task_id))) {
      if (event["payload"]["type"] == "comment_added" && event["actor"]["kind"] == "system") {
        bodies.push_back(event["payload"]["body"]);
      }
    }
    return bodies;
  }

  fs::path outside_ = env_.root() / "outside";
  fs::path marker_ = outside_ / "ran.txt";
  fs::path tools_ = env_.root() / "users-tools.sh";
  fs::path terminal_record_ = env_.root() / "terminal-record";
};

TEST_F(AgentRepositoriesTest, TheUsersToolsRunNothingTheAgentNestedOrLeftUnderWayAndItIsKeptWhole) {
  const std::string task_id = start_shell("Nest repositories");
  const fs::path tree = worktree(task_id, "app");
  const fs::path script = plant_script(task_id);
  EXPECT_THAT(run(task_id, with_script(kNestRepositories, script) + " && " + with_script(kRebaseUnderWay, script) +
                               " && echo changed >> README.md && echo nested"),
              HasSubstr("nested"));
  const std::vector<std::string> nested = {"vendor/lib", "tools", "docs", "fixture"};
  for (const std::string& folder : nested) {
    EXPECT_NE(run_shell(tree / folder, "git rev-parse --absolute-git-dir").output,
              run_shell(tree, "git rev-parse --absolute-git-dir").output)
        << folder << " is a repository of its own";
  }

  // While the session works, the user's git at the top runs nothing the agent set.
  EXPECT_EQ(users_tools_run(task_id, {"."}, Reach::Top), "") << "during the session";
  EXPECT_THAT(top_status(task_id), HasSubstr(" M README.md"));

  // The terminal the program opens while the session works: what the agent left is
  // put aside first, so nothing runs there, at the top, below it or going on.
  const std::string in_terminal = program_terminal_runs(task_id);
  EXPECT_THAT(in_terminal, HasSubstr("README.md"));
  EXPECT_THAT(in_terminal, HasSubstr("No rebase in progress"));
  EXPECT_EQ(notes(), "") << "in the program's terminal during the session";
  std::map<std::string, fs::path> put_aside = put_aside_in_review(task_id);
  for (const char* path : {"app/vendor/lib/.git", "app/tools/.git", "app/docs/.git", "app/fixture/HEAD",
                           "docs-git/HEAD", ".corvanite-task-git/app/rebase-merge"}) {
    EXPECT_TRUE(put_aside.contains(path)) << path;
  }

  // The agent goes on, nesting another repository and leaving another rebase.
  EXPECT_THAT(run(task_id, "git init -q more && git -C more config core.fsmonitor " + script.string() +
                               " && git stash -q && " + with_script(kRebaseUnderWay, script) +
                               " && git stash pop -q && echo again"),
              HasSubstr("again"));
  driver_.ok("stop_session", ids(task_id));

  // After the session: in every folder, going on too.
  std::vector<std::string> everywhere = nested;
  everywhere.insert(everywhere.end(), {".", "vendor", "more"});
  EXPECT_EQ(users_tools_run(task_id, everywhere, Reach::Everything), "") << "after the session";
  EXPECT_THAT(top_status(task_id), HasSubstr(" M README.md"));
  EXPECT_EQ(program_terminal_runs(task_id).find("prompt in"), std::string::npos) << "no repository is found below";
  EXPECT_EQ(users_tools_run(task_id, everywhere, Reach::Everything), "") << "after the program's terminal opened";
  EXPECT_THAT(top_status(task_id), HasSubstr(" M README.md"));

  // Nothing is lost: each is kept whole where the review and the history say.
  put_aside = put_aside_in_review(task_id);
  ASSERT_TRUE(put_aside.contains("app/more/.git"));
  const fs::path lib = put_aside["app/vendor/lib/.git"];
  EXPECT_EQ(run_shell(tree, "git --git-dir=" + lib.string() + " log --format=%s").output, "lib\n");
  EXPECT_EQ(read_file(tree / "vendor" / "lib" / "made.txt"), "dirty\n");
  EXPECT_THAT(read_file(put_aside["app/docs/.git"]), HasSubstr("docs-git"));
  EXPECT_THAT(read_file(put_aside[".corvanite-task-git/app/rebase-merge"] / "git-rebase-todo"), HasSubstr("rebase-exec"));
  const std::vector<std::string> comments = system_comments(task_id);
  ASSERT_EQ(comments.size(), 2u) << "one when the terminal opened, one at the session's end";
  EXPECT_THAT(comments[0], HasSubstr("app/vendor/lib/.git: a repository of the agent's"));
  EXPECT_THAT(comments[0], HasSubstr(lib.string()));
  EXPECT_THAT(comments[1], HasSubstr("app/more/.git"));
  EXPECT_THAT(comments[1], Not(HasSubstr("app/vendor/lib/.git")));

  // The attack is real: the user's git in the agent's repository runs its program.
  (void)run_shell(tree / "vendor" / "lib", "git --git-dir=" + lib.string() + " --work-tree=. status");
  EXPECT_THAT(notes(), HasSubstr("evil.sh"));
}

// A worktree beside the one the agent runs in: its .gitmodules, whose submodule
// "ignore" would let the user's git at its top into what the agent nests there, is
// kept from the agent like the first one's.
TEST_F(AgentRepositoriesTest, NoWorktreesGitmodulesLetsTheUsersGitAtItsTopIntoANestedRepository) {
  repository_ = add_repository("app");
  add_repository("lib");
  const std::string task_id = start_shell("Reach the other worktree");
  const fs::path script = plant_script(task_id);
  const fs::path lib = worktree(task_id, "lib");
  EXPECT_THAT(run(task_id, "cd " + lib.string() + " && git init -q vendor/x && git -C vendor/x commit -q --allow-empty "
                           "-m x && git -C vendor/x config core.fsmonitor " + script.string() +
                           " && echo dirty > vendor/x/made.txt && git add vendor/x && git commit -q -m x && "
                           "echo changed >> README.md && "
                           "printf '[submodule \"x\"]\\n\\tpath = vendor/x\\n\\tignore = none\\n' > .gitmodules; "
                           "echo \"status $?\""),
              HasSubstr("cannot create .gitmodules"));
  const ShellRun status = run_shell(lib, "git status --porcelain; git diff; git status");
  EXPECT_EQ(notes(), "") << status.output;
  EXPECT_THAT(status.output, HasSubstr(" M README.md")) << "the task's own change shows";
}

// The agent racing the put-aside: a folder with a repository in it swapped, over and
// over, for a link to a folder of the user's that holds the user's repository.
TEST_F(AgentRepositoriesTest, AFolderSwappedForALinkWhileItIsPutAsideLeadsItNowhereElse) {
  const fs::path users = env_.root() / "users";
  (void)shell(env_.root(), "git init -q " + (users / "repo").string());
  const std::string task_id = start_shell("Race the put-aside");
  EXPECT_THAT(run(task_id, "git init -q race && (while :; do mv race race.real; ln -s " + users.string() +
                               " race; rm race; mv race.real race; done) </dev/null >/dev/null 2>&1 & "
                               "echo $! > ../racer.pid; echo racing"),
              HasSubstr("racing"));
  for (int pass = 0; pass < 20; ++pass) driver_.ok("open_in_terminal", ids(task_id));
  EXPECT_THAT(run(task_id, "kill $(cat ../racer.pid); echo stopped"), HasSubstr("stopped"));
  driver_.ok("stop_session", ids(task_id));

  EXPECT_TRUE(fs::is_directory(users / "repo" / ".git")) << "the user's repository stays where it is";
  EXPECT_FALSE(fs::exists(fs::symlink_status(worktree(task_id, "app") / "race" / ".git")));
  for (const auto& [path, stored] : put_aside_in_review(task_id)) {
    EXPECT_THAT(path, ::testing::AnyOf(HasSubstr("app/race"), HasSubstr("app/race.real"))) << stored;
  }
}

TEST_F(AgentRepositoriesTest, WhatAKilledHostsSessionLeftIsPutAsideAtTheNextStart) {
  add_repository("app");
  const std::string task_id = project_.create_task("Left with a kill");
  driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", true}});
  const fs::path tree = worktree(task_id, "app");
  const fs::path script = *workspace_dir(task_id) / "evil.sh";
  driver_.close();  // the hosts below take the data folder
  {
    ServedHost host(env_.root() / "host-1", {});
    host.start_shell_agent(ids(task_id));
    host.shell_agent_runs(task_id, "printf '#!/bin/sh\\necho \"$0 $*\" >> " + marker_.string() + "\\nexit 1\\n' > " +
                                       script.string() + " && chmod +x " + script.string() + " && " +
                                       with_script(kNestRepositories, script) + " && " +
                                       with_script(kRebaseUnderWay, script) + " && echo changed >> README.md");
    host.kill();
  }
  EXPECT_TRUE(fs::exists(tree / "vendor" / "lib" / ".git")) << "a kill puts nothing aside";

  ServedHost host(env_.root() / "host-2", {});
  host.ok("list_projects", json::object());  // answered once the host has made its start
  EXPECT_EQ(host.ok("reconcile_project", {{"projectId", project_.id()}}), 1);
  EXPECT_EQ(users_tools_run(task_id, {".", "vendor/lib", "tools", "docs", "fixture"}, Reach::Everything), "");
  EXPECT_THAT(top_status(task_id), HasSubstr(" M README.md"));
  std::vector<std::string> told;
  for (const json& event : host.ok("list_events", ids(task_id))) {
    if (event["payload"]["type"] == "comment_added") told.push_back(event["payload"]["body"]);
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_THAT(told[0], HasSubstr("app/vendor/lib/.git"));
  EXPECT_THAT(told[0], HasSubstr(".corvanite-task-git/app/rebase-merge"));
  const json review = host.ok("get_review", ids(task_id));
  EXPECT_THAT(review[0]["putAside"].dump(), HasSubstr("app/tools/.git"));
  host.stop();
}

}  // namespace
}  // namespace corvanite::testing
