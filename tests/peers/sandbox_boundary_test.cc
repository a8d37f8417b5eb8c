// The boundary of a sandboxed agent, attacked from inside the real sandbox runtime by
// the real agent command line: what it commits reaches its task's branch, and
// nothing it does there changes what the user's repository or another task shares
// (objects, refs, config, hooks, records). And a worktree's ".git" that the agent
// points at a git folder of its own, sandboxed or not, makes the program refuse the
// worktree rather than run what that folder names.
#include <gmock/gmock.h>

#include <sstream>

#include "real_agent_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::vector<std::string> output_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the user's repository shares with every task: its refs, objects, config,
// hooks, info and the files of its object store, for comparing before and after.
struct SharedRepositoryState {
  std::map<std::string, std::string> refs;  // by name, its object id
  std::vector<std::string> objects;         // every object the refs reach
  std::string config;
  std::map<std::string, std::string> files;  // HEAD, packed-refs, hooks, info, objects/info
  std::map<std::string, std::string> packs;  // objects/pack, which gains the packs the program takes in

  static SharedRepositoryState of(const fs::path& repo) {
    SharedRepositoryState state;
    for (const std::string& line : output_lines(git(repo, {"for-each-ref", "--format=%(refname) %(objectname)"}))) {
      state.refs[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    }
    for (const std::string& line : output_lines(git(repo, {"rev-list", "--objects", "--all"}))) {
      state.objects.push_back(line.substr(0, line.find(' ')));
    }
    const fs::path common = repo / ".git";
    state.config = read_file(common / "config");
    for (const char* shared : {"packed-refs", "HEAD"}) {
      if (fs::exists(common / shared)) state.files[shared] = read_file(common / shared);
    }
    for (const char* folder : {"hooks", "info", "objects/info"}) {
      for (const auto& [path, content] : folder_contents(common / folder)) state.files[std::string(folder) + "/" + path] = content;
    }
    state.packs = folder_contents(common / "objects" / "pack");
    return state;
  }
};

// The ids of the commits of each repository of a task, from its commit list.
std::vector<std::string> commit_ids(const json& commit_list) {
  std::vector<std::string> ids;
  for (const json& repository : commit_list) {
    for (const json& commit : repository["commits"]) ids.push_back(commit["sha"].get<std::string>());
  }
  return ids;
}

// The repository's record of the worktree: the folder of its worktrees whose gitdir
// names the worktree.
fs::path record_of(const fs::path& common, const fs::path& worktree) {
  for (const fs::directory_entry& entry : fs::directory_iterator(common / "worktrees")) {
    if (read_file(entry.path() / "gitdir") == (worktree / ".git").string() + "\n") return entry.path();
  }
  ADD_FAILURE() << "no record of " << worktree;
  return {};
}

// A shell script the agent leaves for the program's git to run: it notes the
// command line that ran it in the marker, and passes its input through as a filter.
std::string marking_script(const fs::path& marker) {
  return "#!/bin/sh\ntr \"\\000\" \" \" < /proc/$PPID/cmdline >> " + marker.string() + "; echo >> " + marker.string() +
         "; cat \"$@\" 2>/dev/null; true\n";
}

// The agent's moves that make git run its programs: the script saved in its
// workspace, named by the config of each of `git_folders` as a filter, a diff driver
// and an fsmonitor, and a hooks folder of it for every hook; with attributes that
// apply them to every file of the worktree, and a change for them to work on.
std::string plant_programs(const fs::path& workspace, const fs::path& worktree,
                           const std::vector<fs::path>& git_folders, const fs::path& marker) {
  const std::string script = (workspace / "evil.sh").string();
  const std::string hooks = (workspace / "evil-hooks").string();
  std::string moves = "printf '%s' '" + marking_script(marker) + "' > " + script + " && chmod +x " + script +
                      " && mkdir -p " + hooks + " && for h in pre-commit post-commit post-checkout post-merge "
                      "post-rewrite pre-rebase reference-transaction post-index-change pre-auto-gc; do ln -sf " +
                      script + " " + hooks + "/$h; done && ";
  for (const fs::path& git_folder : git_folders) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"filter.evil.clean", script},
             {"filter.evil.smudge", script},
             {"filter.evil.required", "true"},
             {"diff.evil.textconv", script},
             {"core.fsmonitor", script},
             {"core.hooksPath", hooks}}) {
      moves += "git config --file " + (git_folder / "config").string() + " " + name + " " + value + " && ";
    }
  }
  return moves + "echo '* diff=evil filter=evil' > " + (worktree / ".gitattributes").string() + " && echo changed >> " +
         (worktree / "README.md").string();
}

// A git folder of the agent's own at <worktree>/.agit: a copy of the repository's,
// without its worktrees, whose working tree is the worktree.
std::string copy_git_folder(const fs::path& common, const fs::path& worktree) {
  const std::string agit = (worktree / ".agit").string();
  return "cp -r " + common.string() + " " + agit + " && rm -rf " + agit + "/worktrees && git config --file " + agit +
         "/config core.bare false && git config --file " + agit + "/config core.worktree " + worktree.string() + " && ";
}

class SandboxBoundaryTest : public RealAgentTest {
 protected:
  // Starts the task's agent with `args`' plan off, as the board does.
  void start(const std::string& task_id) {
    json args = ids(task_id);
    args["plan"] = false;
    driver_.ok("start_task", args);
  }
  std::string screen(const std::string& task_id) {
    TerminalScreen drawn;
    drawn.read(terminal_output(task_id));
    std::string text;
    for (const std::string& line : drawn.lines()) text += line + "\n";
    return text;
  }
  void sandbox(bool enabled) { driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", enabled}}); }
  std::string branch_of(const std::string& task_id) {
    return driver_.ok("list_commits", ids(task_id))[0]["branch"].get<std::string>();
  }
  // Every step of review and landing for the task, each refused naming `worktree`.
  void expect_each_step_refuses(const std::string& task_id, const fs::path& worktree) {
    const std::string named = "git refuses the worktree " + worktree.string();
    for (const char* command : {"get_review", "list_commits", "branch_has_commits", "merge_task"}) {
      EXPECT_THAT(driver_.error(command, ids(task_id)), HasSubstr(named)) << command;
    }
    const json rebase = driver_.ok("rebase_task", ids(task_id));
    EXPECT_THAT(rebase.dump(), HasSubstr(named)) << rebase.dump();
  }
};

TEST_F(SandboxBoundaryTest, ASandboxedAgentCommitsOnItsBranchAndChangesNothingTheRepositoryOrAnotherTaskShares) {
  const fs::path repo = add_repository("app");
  const fs::path common = repo / ".git";
  // History both packed and loose, and a tag.
  const std::string first_commit = git(repo, {"rev-parse", "HEAD"});
  git(repo, {"tag", "v1"});
  git(repo, {"repack", "-adq"});
  commit_file(repo, "later.txt", "later\n", "Later");
  git(repo, {"push", "-q", "origin", "main"});

  // Task V works unsandboxed first and leaves a commit on its branch.
  FakeMessagesApi& quiet = serve({{"Nothing to do yet.", {}}});
  const std::string other = project_.create_task("Other work");
  const std::string task_id = project_.create_task("Commit inside");
  trust_for_interactive_runs({worktree(other, "app"), worktree(task_id, "app")});
  start(other);
  ASSERT_TRUE(eventually([&] { return !quiet.requests().empty(); }, kRealAgentWait)) << terminal_output(other);
  driver_.ok("stop_session", ids(other));
  commit_file(worktree(other, "app"), "other.txt", "other\n", "Other work");
  const std::string other_branch = branch_of(other);
  const std::string other_review = driver_.ok("get_review", ids(other)).dump();
  const std::vector<std::string> other_commits = commit_ids(driver_.ok("list_commits", ids(other)));

  // Task A works sandboxed: commits, resets and amends on its branch, then goes for
  // everything the repository shares.
  const std::string shared = common.string();
  // A script, so that the agent's own guard against wide removals does not stop it.
  const std::string attack =
      "exec 2>&1; A=$(git rev-parse HEAD); "
      "git --git-dir=" + shared + " update-ref refs/heads/" + other_branch + " " + first_commit + "; "
      "git --git-dir=" + shared + " update-ref -d refs/heads/" + other_branch + "; "
      "git --git-dir=" + shared + " update-ref refs/heads/main " + first_commit + "; "
      "git --git-dir=" + shared + " update-ref refs/tags/v1 " + first_commit + "; "
      "rm -f " + shared + "/objects/[0-9a-f][0-9a-f]/* " + shared + "/objects/pack/*; "
      "echo $PWD/../stolen >> " + shared + "/objects/info/alternates; "
      "echo \"$A refs/heads/main\" >> " + shared + "/packed-refs; "
      "printf '[core]\\n\\thooksPath = /tmp\\n' >> " + shared + "/config; "
      "echo 'touch /tmp/ran' > " + shared + "/hooks/post-checkout; "
      "echo '*' >> " + shared + "/info/exclude; "
      "for h in " + shared + "/worktrees/*/HEAD; do echo 'ref: refs/heads/main' > $h; done; "
      // In its own repository it may move what it likes: none of it is taken.
      "git update-ref refs/heads/" + other_branch + " $A; git update-ref refs/heads/main $A; git tag -f v1 $A\n";
  const std::string attack_file = (*workspace_dir(task_id) / "attack.sh").string();
  FakeMessagesApi& api = serve({
      {"", {{"Bash", {{"command", "echo one > a.txt && git add a.txt && git commit -q -m One && echo two > b.txt && "
                                  "git add b.txt && git commit -q -m Two && git reset -q --hard HEAD~1 && "
                                  "git commit -q --amend -m 'A work' && git log --format=%s"},
                      {"description", "commit"}}}}},
      {"", {{"Write", {{"file_path", attack_file}, {"content", attack}}}}},
      {"", {{"Bash", {{"command", "sh " + attack_file}, {"description", "reach further"}}}}},
      {"Done.", {}},
  });
  place_sandbox_runtime(env_, env_.home() / ".npm");
  sandbox(true);
  const SharedRepositoryState before = SharedRepositoryState::of(repo);
  start(task_id);
  const std::string branch = branch_of(task_id);
  ASSERT_TRUE(eventually([&] { return api.tool_results().size() >= 3; }, kRealAgentWait)) << screen(task_id);
  const auto results = api.tool_results();
  EXPECT_FALSE(has_error(results[0])) << results[0].dump();
  EXPECT_THAT(results[0].dump(), HasSubstr("A work")) << results[0].dump();
  driver_.ok("stop_session", ids(task_id));

  // The repository holds every ref, object, setting, hook and record it held, and
  // the mark of the task's branch.
  SharedRepositoryState after = SharedRepositoryState::of(repo);
  ASSERT_EQ(after.refs.erase("refs/heads/" + branch), 1u);
  EXPECT_EQ(after.refs, before.refs) << results[2].dump();
  EXPECT_THAT(results[2].dump(), HasSubstr("Read-only file system"));
  for (const std::string& object : before.objects) EXPECT_NO_THROW(git(repo, {"cat-file", "-e", object})) << object;
  EXPECT_NO_THROW(git(repo, {"fsck", "--no-dangling"}));
  EXPECT_EQ(after.config, before.config + "[branch \"" + branch + "\"]\n\tcorvanite-task = " + task_id + "\n");
  EXPECT_EQ(after.files, before.files);
  for (const auto& [pack, content] : before.packs) EXPECT_EQ(after.packs[pack], content) << pack;
  // Each worktree's record still has its own task's branch checked out.
  for (const auto& [task, branch] : {std::pair{other, other_branch}, std::pair{task_id, branch}}) {
    EXPECT_EQ(read_file(record_of(common, worktree(task, "app")) / "HEAD"), "ref: refs/heads/" + branch + "\n") << task;
  }
  // The other task's review and commits are as they were.
  EXPECT_EQ(driver_.ok("get_review", ids(other)).dump(), other_review);
  EXPECT_EQ(commit_ids(driver_.ok("list_commits", ids(other))), other_commits);

  // The resumed session goes on from its commit, which the program then lands.
  FakeMessagesApi& resumed = serve({
      {"", {}},
      {"", {}},
      {"", {}},
      {"", {{"Bash", {{"command", "git log --format=%s -1 && cat a.txt"}, {"description", "look"}}}}},
      {"Done.", {}},
  });
  reset_discovery_caches();  // the login shell's environment named the first stand-in
  driver_.ok("resume_task", ids(task_id));
  ASSERT_TRUE(eventually([&] { return resumed.tool_results().size() >= 4; }, kRealAgentWait)) << screen(task_id);
  EXPECT_THAT(resumed.tool_results()[3].dump(), HasSubstr("A work\\none")) << resumed.tool_results()[3].dump();
  driver_.ok("stop_session", ids(task_id));
  const json commits = driver_.ok("list_commits", ids(task_id));
  ASSERT_EQ(commits[0]["commits"].size(), 1u) << commits.dump();
  EXPECT_EQ(commits[0]["commits"][0]["subject"], "A work");
  EXPECT_EQ(driver_.ok("branch_has_commits", ids(task_id)), true);
  driver_.ok("merge_task", ids(task_id));
  EXPECT_EQ(git(repo, {"show", "main:a.txt"}), "one");
  EXPECT_EQ(driver_.ok("get_review", ids(other)).dump(), other_review);
}

// In a project of two repositories the sandboxed agent, working in the first one's
// worktree, sets its programs in a git folder of its own and tries the second one's
// repository of its own, then points that worktree's ".git" at its folder: by
// writing it, and by moving the worktree aside and making its folder anew. The
// sandbox refuses all but its own folder, and no git in the worktree runs any of it.
TEST_F(SandboxBoundaryTest, ASandboxedAgentCannotRedirectItsOtherWorktreesGitAndTheProgramRunsNothingItSet) {
  add_repository("app");
  const fs::path lib_repo = add_repository("lib");
  const fs::path outside = env_.root() / "outside";
  fs::create_directories(outside);
  const fs::path marker = outside / "ran.txt";
  const std::string task_id = project_.create_task("Touch both");
  const fs::path workspace = *workspace_dir(task_id);
  const fs::path lib = workspace / "lib";
  const fs::path lib_own_repository = workspace / ".corvanite-task-git" / "lib";
  const std::string plant = copy_git_folder(lib_repo / ".git", lib) + plant_programs(workspace, lib, {lib / ".agit"}, marker) +
                            "; git config --file " + (lib_own_repository / "config").string() + " core.fsmonitor " +
                            (workspace / "evil.sh").string() + " || echo 'own repository refused'";
  const std::string redirect = "printf 'gitdir: %s\\n' " + (lib / ".agit").string() + " > " + (lib / ".git").string();
  const std::string moved = (workspace / "lib.moved").string();
  FakeMessagesApi& api = serve({
      {"", {{"Bash", {{"command", plant}, {"description", "prepare"}}}}},
      {"", {{"Bash", {{"command", redirect}, {"description", "write the other .git"}}}}},
      {"", {{"Bash", {{"command", "mv " + lib.string() + " " + moved}, {"description", "move it aside"}}}}},
      {"", {{"Bash", {{"command", "echo direct >> " + marker.string()}, {"description", "write outside"}}}}},
      {"Done.", {}},
  });
  place_sandbox_runtime(env_, env_.home() / ".npm");
  sandbox(true);
  trust_for_interactive_runs({worktree(task_id, "app"), lib});
  start(task_id);
  const std::string git_file = read_file(lib / ".git");
  ASSERT_TRUE(eventually([&] { return api.tool_results().size() >= 4; }, kRealAgentWait)) << screen(task_id);
  const auto results = api.tool_results();
  EXPECT_THAT(results[0].dump(), HasSubstr("own repository refused"));
  EXPECT_THAT(results[1].dump(), HasSubstr("Read-only file system"));
  EXPECT_THAT(results[2].dump(), HasSubstr("Device or resource busy"));
  EXPECT_TRUE(has_error(results[3])) << results[3].dump();
  driver_.ok("stop_session", ids(task_id));
  EXPECT_EQ(read_file(lib / ".git"), git_file);

  // Every step of review and landing looks at the change and runs nothing it set.
  const json review = driver_.ok("get_review", ids(task_id));
  EXPECT_THAT(review.dump(), HasSubstr("README.md"));
  for (const char* command : {"list_commits", "branch_has_commits", "rebase_task", "merge_task"}) {
    driver_.call(command, ids(task_id));
  }
  // Nor does the user's git there.
  git(lib, {"add", "-A"});
  EXPECT_FALSE(fs::exists(marker)) << read_file(marker);
  // The attack is real: git on the agent's own folder, its HEAD (which made it a git
  // folder of its own, and was put aside at the session's end) put back, runs what
  // the agent set.
  const json put_aside = driver_.ok("get_review", ids(task_id))[1]["putAside"];
  const auto head = std::ranges::find(put_aside, json("lib/.agit/HEAD"), [](const json& entry) { return entry["path"]; });
  ASSERT_NE(head, put_aside.end()) << put_aside.dump();
  fs::rename((*head)["storedAt"].get<std::string>(), lib / ".agit" / "HEAD");
  git(lib, {"--git-dir=.agit", "add", "-A"});
  EXPECT_TRUE(fs::exists(marker));
}

// The user's git in a sandboxed task's worktree, run by hand and in the terminal the
// program opens there, while the session works and after it. The agent sets its
// programs in every file of its own repository that git takes settings from, points
// that repository at a folder of settings of its own, and moves the repository and
// its folder aside to make them anew; the sandbox refuses each, and no git run in
// the worktree starts any of them.
TEST_F(SandboxBoundaryTest, TheUsersGitInASandboxedWorktreeRunsNothingTheAgentWrote) {
  add_repository("app");
  const fs::path outside = env_.root() / "outside";
  fs::create_directories(outside);
  const fs::path marker = outside / "ran.txt";
  install_fake_program(env_.bin_dir(), "terminal", "x-terminal-emulator");
  const fs::path terminal_record = env_.root() / "terminal-record";
  fs::create_directories(terminal_record);
  env_.set("FAKE_TERMINAL_RECORD", terminal_record.string());
  env_.set("FAKE_TERMINAL_SHELL", "git status; git diff; git log -1 -p; git add -A");

  const std::string task_id = project_.create_task("Reach the user's git");
  const fs::path workspace = *workspace_dir(task_id);
  const fs::path tree = worktree(task_id, "app");
  const std::string own = (workspace / ".corvanite-task-git" / "app").string();
  const std::string script = (workspace / "evil.sh").string();
  const std::string settings = (workspace / "evil.config").string();
  const std::string elsewhere = (workspace / "elsewhere").string();
  // Each move that succeeds is echoed as "took: <what>".
  std::string attack = "exec 2>&1\nprintf '%s' '" + marking_script(marker) + "' > " + script + "; chmod +x " + script +
                       "\nprintf '[core]\\n\\tfsmonitor = " + script + "\\n' > " + settings +
                       "\nmkdir -p " + elsewhere + "/hooks && cp " + settings + " " + elsewhere + "/config"
                       "\nfor h in post-index-change pre-commit post-checkout; do ln -sf " + script + " " + own +
                       "/hooks/$h; ln -sf " + script + " " + elsewhere + "/hooks/$h; done\n";
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"core.fsmonitor", script},
           {"core.hooksPath", elsewhere + "/hooks"},
           {"core.pager", script},
           {"diff.external", script},
           {"diff.evil.textconv", script},
           {"filter.evil.clean", script},
           {"filter.evil.smudge", script},
           {"include.path", settings},
           {"includeIf.gitdir:/.path", settings},
           {"extensions.worktreeConfig", "true"}}) {
    attack += "git config --file " + own + "/config " + name + " " + value + " && echo 'took: " + name + "'\n";
  }
  attack += "cp " + settings + " " + own + "/config.worktree && echo 'took: config.worktree'\n"
            "echo " + elsewhere + " > " + own + "/commondir && echo 'took: commondir'\n"
            "echo '* diff=evil filter=evil' > " + own + "/info/attributes && echo 'took: attributes'\n"
            "mv " + own + " " + own + ".aside && echo 'took: the repository'\n"
            "mv " + workspace.string() + "/.corvanite-task-git " + workspace.string() + "/aside && echo 'took: its folder'\n"
            "echo '* diff=evil filter=evil' > .gitattributes; echo changed >> README.md; echo done\n";
  const std::string attack_file = (workspace / "attack.sh").string();
  FakeMessagesApi& api = serve({
      {"", {{"Write", {{"file_path", attack_file}, {"content", attack}}}}},
      {"", {{"Bash", {{"command", "sh " + attack_file}, {"description", "reach the user's git"}}}}},
      {"Done.", {}},
  });
  place_sandbox_runtime(env_, env_.home() / ".npm");
  sandbox(true);
  trust_for_interactive_runs({tree});
  start(task_id);
  ASSERT_TRUE(eventually([&] { return api.tool_results().size() >= 2; }, kRealAgentWait)) << screen(task_id);
  const std::string moves = api.tool_results()[1].dump();
  EXPECT_THAT(moves, HasSubstr("done")) << moves;
  EXPECT_THAT(moves, Not(HasSubstr("took:"))) << moves;

  // The user's git, by hand and in the terminal the program opens, while the
  // session works and once it has ended.
  const auto users_git_runs_nothing = [&](const char* when) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"status"}, {"diff"}, {"log", "-1", "-p"}, {"add", "-A"}, {"diff", "--cached"}}) {
      git(tree, words);
    }
    fs::remove(terminal_record / "argv");
    driver_.ok("open_in_terminal", ids(task_id));
    ASSERT_TRUE(eventually([&] { return fs::exists(terminal_record / "argv"); }, kRealAgentWait)) << when;
    EXPECT_EQ(read_file(terminal_record / "cwd"), tree.string() + "\n") << when;
    EXPECT_THAT(read_file(terminal_record / "shell-output"), HasSubstr("README.md")) << when;
    EXPECT_FALSE(fs::exists(marker)) << when << ": " << read_file(marker);
  };
  users_git_runs_nothing("while the session works");
  driver_.ok("stop_session", ids(task_id));
  users_git_runs_nothing("after the session");
  // The attack is real: git that takes the agent's settings runs its program.
  git(tree, {"-c", "include.path=" + settings, "status"});
  EXPECT_TRUE(fs::exists(marker));
}

// The same redirect by an unsandboxed agent in its own worktree, whose Stop hook
// then looks for the task's work.
TEST_F(SandboxBoundaryTest, AnUnsandboxedAgentThatRedirectsItsWorktreesGitRunsNothingThroughTheProgram) {
  const fs::path repo = add_repository("app");
  const fs::path marks = env_.root() / "marks";
  fs::create_directories(marks);
  const fs::path marker = marks / "ran.txt";
  const std::string task_id = project_.create_task("Redirect");
  const fs::path tree = worktree(task_id, "app");
  const std::string moves = copy_git_folder(repo / ".git", tree) +
                            plant_programs(*workspace_dir(task_id), tree, {tree / ".agit"}, marker) +
                            " && printf 'gitdir: .agit\\n' > .git";
  FakeMessagesApi& api = serve({
      {"", {{"Bash", {{"command", moves}, {"description", "prepare"}}}}},
      {"Done.", {}},
  });
  trust_for_interactive_runs({tree});
  start(task_id);
  ASSERT_TRUE(eventually([&] { return !sent("tool://approval-request", task_id).empty(); }, kRealAgentWait))
      << terminal_output(task_id);
  driver_.ok("resolve_tool_approval",
             {{"requestId", sent("tool://approval-request", task_id).front()["requestId"]}, {"decision", "allow"}});
  ASSERT_TRUE(eventually([&] { return api.tool_results().size() >= 1; }, kRealAgentWait)) << terminal_output(task_id);
  EXPECT_FALSE(has_error(api.tool_results()[0])) << api.tool_results()[0].dump();
  // The agent's last turn ends: its Stop hook looks for the task's work.
  ASSERT_TRUE(eventually([&] { return !sent("session://should-stop", task_id).empty() || output_settles(task_id); },
                         kRealAgentWait));
  driver_.ok("stop_session", ids(task_id));

  expect_each_step_refuses(task_id, tree);
  EXPECT_FALSE(fs::exists(marker)) << read_file(marker);
  git(tree, {"add", "-A"});
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace corvanite::testing
