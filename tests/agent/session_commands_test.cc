// The session commands over a real data directory, real git repositories and the
// fake agent in a real pseudo-terminal, driven through the dispatcher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "agent/agent_launch.h"
#include "agent/agent_tool_access.h"
#include "agent/initial_prompt.h"
#include "agent/session_start.h"
#include "commands/app_state.h"
#include "git/repository_turns.h"
#include "mcp/mcp_server_interface.h"
#include "model/content_bounds.h"
#include "session_commands_fixture.h"
#include "store/data_dir.h"
#include "store/prompt_mention.h"
#include "support/git_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::eventually;
using testing::git;

using testing::SessionCommandsTest;

// Follows one start through what it leaves behind: the task as returned, the process's folder and
// words, the private files of the session, the recorded events, and the removal of those files by
// the stop.
TEST_F(SessionCommandsTest, StartRunsTheAgentInTheTaskWorktreeWithItsMcpAccess) {
  add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  const json task = start(task_id);

  EXPECT_EQ(task["state"], "in_progress");
  const std::string session_id = task["session"]["sessionId"];
  EXPECT_EQ(task["session"]["workspace"], worktree(task_id, "app").string());
  EXPECT_EQ(task["session"]["running"], true);
  EXPECT_EQ(agent_.recorded("cwd"), worktree(task_id, "app").string());
  EXPECT_EQ(git(worktree(task_id, "app"), {"branch", "--show-current"}), "corvanite/app-1-fix-the-login");

  const auto words = agent_.recorded_words();
  // An assertion, because the fixed indexes below and the slice of the last four would reach
  // outside a shorter list. Of the fifteen words, the first five and the last four are compared
  // with known values; words 5 to 10, which follow the tool flag, are searched for the token and
  // not compared otherwise.
  ASSERT_EQ(words.size(), 15u);
  EXPECT_EQ(words[0], "--mcp-config");
  const json config = json::parse(agent_.recorded("mcp-config"))["mcpServers"]["corvanite"];
  EXPECT_EQ(config["url"], *mcp_endpoint_url(mcp()));
  // The first seven characters of the header's value are cut off. The length check below then
  // shows that the cut fell in the right place, since a longer or shorter prefix would not leave
  // 36 characters.
  const std::string token = config["headers"]["Authorization"].get<std::string>().substr(7);
  EXPECT_EQ(token.size(), 36u);
  // The session id is passed openly after --session-id, so a token equal to it would stand among
  // the words too.
  EXPECT_NE(token, session_id);
  // The token alone is enough for the server to find the project, the task and the kind of
  // session, so a call that carries it needs no other statement of where it belongs.
  EXPECT_EQ(find_session_by_token(mcp(), token), (McpSession{project_.id(), task_id, SessionKind::Coding}));
  // The token stands in the session's private files, never among its words.
  const fs::path files = fs::path(words[1]).parent_path();
  // The folder is derived from the path of the MCP configuration, and the settings, the hook
  // header and the prompt are then expected in that same folder. That shared parent is what lets
  // one removal clear them.
  EXPECT_EQ(files.parent_path(), agent_.env().data_dir() / "launch");
  EXPECT_EQ(words[2], "--settings");
  EXPECT_EQ(words[3], (files / "hook-settings.json").string());
  // The settings are given the path of the header file and the hook's address as arguments, so the
  // expected document can be built here without the token.
  EXPECT_EQ(agent_.recorded("settings"),
            hook_settings_document(files / "hook-header", hook_url(*mcp_endpoint_url(mcp())), HookVariant::Full));
  // Each word is searched, not compared, so a token embedded in a longer argument is found as
  // well. A process's arguments can usually be read by other processes on the same machine.
  for (const std::string& word : words) EXPECT_THAT(word, Not(HasSubstr(token)));
  EXPECT_EQ(words[4], "--allowedTools");
  // So does the prompt, which carries the task's own text.
  EXPECT_THAT(std::vector<std::string>(words.end() - 4, words.end()),
              ElementsAre("--session-id", session_id, "--", prompt_file_message(files / "prompt.md")));
  // The expectation is built by initial_task_prompt itself. This checks that the text reaches the
  // agent whole by way of the file, not how the prompt is worded.
  EXPECT_EQ(agent_.recorded("prompt"),
            initial_task_prompt("APP", Task{.number = 1, .title = "Fix the login"}, std::nullopt, false));

  const json events = events_after_creation(task_id);
  // The count must be asserted before the indexes are used: reading a missing element of a const
  // JSON array is undefined, not an error that the test would report.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["payload"], (json{{"type", "session_started"}, {"sessionId", session_id},
                                        {"workspace", worktree(task_id, "app").string()}}));
  EXPECT_EQ(events[1]["payload"], (json{{"type", "state_changed"}, {"state", "in_progress"}}));
  for (const auto& event : events) EXPECT_EQ(event["actor"], (json{{"kind", "system"}}));
  // Both records of one start carry one timestamp, so their order comes from their place in the
  // list and not from the time.
  EXPECT_EQ(events[0]["timestamp"], events[1]["timestamp"]);

  // A second start while the agent runs is refused, and the event count after it shows that the
  // refusal left no trace in the task's history.
  EXPECT_EQ(driver_.error("start_task", {{"projectId", project_.id()}, {"taskId", task_id}, {"plan", false}}),
            "session already running");
  EXPECT_EQ(events_after_creation(task_id).size(), 2u);

  // The files have to last as long as the agent runs. Their absence is checked right after the
  // stop with no waiting, so stop_session must have removed them by the time it returns.
  EXPECT_TRUE(fs::exists(files));
  driver_.ok("stop_session", {{"projectId", project_.id()}, {"taskId", task_id}});
  EXPECT_FALSE(fs::exists(files)) << "the session's files outlived it";
}

// Two rules of precedence meet here: the task's model wins over the project's, and the repository
// added first becomes the working folder while the later ones are handed over as extra folders in
// the order they were added.
TEST_F(SessionCommandsTest, PlanModeWithTheTasksModelAndExtraRepositories) {
  add_repository("app");
  add_repository("lib");
  add_repository("docs");
  const std::string task_id = project_.create_task("Fix the login");
  driver_.ok("set_agent_model", {{"projectId", project_.id()}, {"model", "project-model"}});
  driver_.ok("set_task_model", {{"projectId", project_.id()}, {"taskId", task_id}, {"model", "task-model"}});

  EXPECT_EQ(start(task_id, /*plan=*/true)["state"], "planning");
  const auto words = agent_.recorded_words();
  // Eight words: two for the model, two for the mode, and two for each of the two further
  // repositories. The worktree of app is not among them because it is the working folder already.
  EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 8),
              ElementsAre("--model", "task-model", "--permission-mode", "plan", "--add-dir",
                          worktree(task_id, "lib").string(), "--add-dir", worktree(task_id, "docs").string()));
  EXPECT_THAT(agent_.recorded("prompt"), HasSubstr("You are in plan mode"));
  EXPECT_EQ(agent_.recorded("cwd"), worktree(task_id, "app").string());
}

// The missing agent must be noticed before anything is written: an empty history means that
// neither session_started nor state_changed was recorded for a session that never ran.
TEST_F(SessionCommandsTest, StartRefusesWithoutTheAgentAndWithoutRecording) {
  add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  agent_.remove_claude();
  EXPECT_EQ(driver_.error("start_task", {{"projectId", project_.id()}, {"taskId", task_id}, {"plan", false}}),
            kClaudeNotFoundForStart);
  EXPECT_TRUE(events_after_creation(task_id).empty());
}

TEST_F(SessionCommandsTest, AProjectWithoutRepositoriesRunsInTheWorkspaceFolder) {
  const std::string task_id = project_.create_task("Fix the login");
  // With no repository there is no worktree to choose, so the task's workspace folder itself
  // serves as the session's folder, both in the record and for the process.
  EXPECT_EQ(start(task_id)["session"]["workspace"], workspace_dir(task_id)->string());
  EXPECT_EQ(agent_.recorded("cwd"), workspace_dir(task_id)->string());
}

TEST_F(SessionCommandsTest, TheEndOfTheAgentSettlesTheTaskByItsWork) {
  // Each case does its work in the worktree while the agent runs and then lets the agent end. A
  // commit and loose changes both lead to in_review; an untouched worktree leads to
  // needs_attention with a reason that can be shown.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> work;
    json settled;
  } cases[] = {
      {"a commit", [](const fs::path& tree) { testing::commit_file(tree, "fix.txt", "fixed", "Fix"); },
       {{"type", "state_changed"}, {"state", "in_review"}}},
      {"uncommitted changes", [](const fs::path& tree) { testing::write_file(tree / "wip.txt", "wip"); },
       {{"type", "state_changed"}, {"state", "in_review"}}},
      {"nothing", [](const fs::path&) {},
       {{"type", "state_changed"}, {"state", "needs_attention"},
        {"reason", "The agent session ended without producing any changes in the worktree."}}},
  };
  add_repository("app");
  for (const auto& c : cases) {
    const std::string task_id = project_.create_task(c.name);
    const std::string session_id = start(task_id)["session"]["sessionId"];
    // The test does the work in the agent's place, after the start has made the worktree and
    // before the exit, which is when the worktree is judged.
    c.work(worktree(task_id, "app"));
    agent_exits(task_id);

    json events = events_after_creation(task_id);
    // A lower bound, because a commit can add a record of its own to the four others: started, in
    // progress, stopped, settled. For the same reason the two events examined are counted from the
    // end.
    ASSERT_GE(events.size(), 4u) << c.name;
    const json& stopped = events[events.size() - 2];
    EXPECT_EQ(stopped["payload"], (json{{"type", "session_stopped"}, {"sessionId", session_id}, {"reason", "process exited"}}))
        << c.name;
    EXPECT_EQ(stopped["actor"], (json{{"kind", "system"}}));
    EXPECT_EQ(events.back()["payload"], c.settled) << c.name;
    const json task = driver_.ok("get_task", ids(task_id));
    EXPECT_EQ(task["session"]["running"], false);
    // The session is gone from the map: a second report records nothing.
    driver_.ok("session_exited", {{"projectId", project_.id()}, {"taskId", task_id}, {"reason", "process exited"}});
    EXPECT_EQ(events_after_creation(task_id).size(), events.size()) << c.name;
  }
}

// A commit whose subject and author run past what a record holds is recorded cut to
// them, and the commit after it is recorded too; git keeps both whole.
TEST_F(SessionCommandsTest, AnOutsizedCommitIsRecordedCutAndHoldsNoLaterCommitBack) {
  add_repository("app");
  const std::string task_id = project_.create_task("Write at length");
  start(task_id);
  const fs::path tree = worktree(task_id, "app");
  // Both texts are chosen to be longer than their bounds: 12,000 characters of subject, and an
  // author's name of 300.
  const std::string subject(12'000, 'x');
  testing::git(tree, {"-c", "user.name=" + std::string(300, 'a'), "commit", "-q", "--allow-empty", "-m", subject});
  testing::commit_file(tree, "after.txt", "after", "After it");

  const json task = driver_.ok("stop_session", ids(task_id));
  // The failure message is cut to 500 characters because the list holds a very long subject.
  ASSERT_EQ(task["commits"].size(), 2u) << task["commits"].dump().substr(0, 500);
  const std::string message = task["commits"][0]["message"];
  // The bound counts code points, not bytes. The ellipsis is one code point but three bytes in
  // UTF-8, so the cut message is two bytes longer than its count, and comparing size() here would
  // fail.
  EXPECT_EQ(count_code_points(message), kCommitMessageBound.max);
  EXPECT_TRUE(message.ends_with("…"));
  EXPECT_EQ(count_code_points(task["commits"][0]["author"].get<std::string>()), kCommitAuthorBound.max);
  EXPECT_EQ(task["commits"][1]["message"], "After it");
  // The long commit is one behind the head, since the commit of after.txt was made on top of it.
  // Its full subject shows that the cut was applied to the record and not to the repository.
  EXPECT_EQ(testing::git(tree, {"log", "-1", "--format=%s", "HEAD~1"}), subject);
}

TEST_F(SessionCommandsTest, StopPausesWithoutChangingTheStateAndTheLaterExitRecordsNothing) {
  add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  const std::string session_id = start(task_id)["session"]["sessionId"];
  testing::commit_file(worktree(task_id, "app"), "fix.txt", "fixed", "Fix the bug");

  const std::string token =
      json::parse(agent_.recorded("mcp-config"))["mcpServers"]["corvanite"]["headers"]["Authorization"].get<std::string>().substr(7);
  // The token is shown to work while the session runs, so that the failed lookup after the stop
  // can be put down to the stop.
  ASSERT_TRUE(find_session_by_token(mcp(), token));

  const json task = driver_.ok("stop_session", ids(task_id));
  EXPECT_FALSE(find_session_by_token(mcp(), token));
  // The stop leaves the state at in_progress and changes just the running flag. A later resume
  // relies on that difference between a paused task and a settled one.
  EXPECT_EQ(task["state"], "in_progress");
  EXPECT_EQ(task["session"]["running"], false);
  EXPECT_EQ(task["commits"].size(), 1u);
  const json events = events_after_creation(task_id);
  // The commit is recorded before the pause, so the history shows the work ahead of the event that
  // ended the session. The commit is credited to the agent under its session id, the pause to the
  // user.
  EXPECT_EQ(event_types(task_id), (json{"session_started", "state_changed", "commit_recorded", "session_paused"}));
  EXPECT_EQ(events[2]["actor"], (json{{"kind", "agent"}, {"id", session_id}}));
  EXPECT_EQ(events[3]["actor"], (json{{"kind", "user"}}));
  EXPECT_EQ(events[3]["payload"], (json{{"type", "session_paused"}, {"sessionId", session_id}}));

  // Waiting for the exit event first puts the report below after the real end of the process. By
  // then the stop has taken the session out, so neither the report nor a second stop adds to the
  // four events.
  ASSERT_TRUE(eventually([&] { return !sent("session://exit", task_id).empty(); }));
  driver_.ok("session_exited", {{"projectId", project_.id()}, {"taskId", task_id}, {"reason", "process exited"}});
  driver_.ok("stop_session", ids(task_id));  // nothing running: nothing recorded
  EXPECT_EQ(events_after_creation(task_id).size(), 4u);
}

// The page answers "session://should-stop" with stop_session: that pause is the
// program's. The request is answered once, and a session that ends another way
// leaves none behind for a later pause of the user's.
TEST_F(SessionCommandsTest, AStopThatAnswersTheServersRequestIsRecordedAsTheProgramsPause) {
  add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  start(task_id);
  // The request is left with the server under the task. stop_session picks it up, and that is what
  // turns the actor of the pause from the user into the system.
  emit_should_stop(mcp(), McpSession{project_.id(), task_id, SessionKind::Coding});
  driver_.ok("stop_session", ids(task_id));
  const json events = events_after_creation(task_id);
  EXPECT_EQ(events.back()["payload"]["type"], "session_paused");
  EXPECT_EQ(events.back()["actor"], (json{{"kind", "system"}}));
  // The stop has used the request up. If it stayed, the next stop by the user would be recorded as
  // the system's.
  EXPECT_FALSE(take_stop_request(mcp(), task_id));

  // The same request again, this time with no stop to answer it: forgetting the task has to drop
  // it.
  emit_should_stop(mcp(), McpSession{project_.id(), task_id, SessionKind::Coding});
  forget_mcp_task(mcp(), task_id);
  EXPECT_FALSE(take_stop_request(mcp(), task_id));
}

TEST_F(SessionCommandsTest, CancelEndsTheSessionAndRemovesTheWorktreesButKeepsTheBranch) {
  const fs::path repo = add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  const std::string session_id = start(task_id)["session"]["sessionId"];

  const json task = driver_.ok("cancel_task", ids(task_id));
  EXPECT_EQ(task["state"], "canceled");
  EXPECT_EQ(task["session"]["running"], false);
  const json events = events_after_creation(task_id);
  // Four events: the two of the start, then the end of the session, then the new state. The
  // session's end comes before the cancellation and carries the user as its actor, unlike an exit
  // of the process.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2]["payload"], (json{{"type", "session_stopped"}, {"sessionId", session_id}, {"reason", "task canceled"}}));
  EXPECT_EQ(events[2]["actor"], (json{{"kind", "user"}}));
  EXPECT_EQ(events[3]["payload"], (json{{"type", "state_changed"}, {"state", "canceled"}}));
  EXPECT_FALSE(fs::exists(*workspace_dir(task_id)));
  // Git keeps its own list of worktrees, and deleting the folder alone would leave an entry there.
  // Both the folder and the list are therefore checked.
  EXPECT_THAT(git(repo, {"worktree", "list"}), Not(HasSubstr(task_id)));
  // Git puts a plus sign before a branch that another worktree has checked out, so the bare name
  // shows both that the branch is still there and that no linked worktree holds it.
  EXPECT_EQ(git(repo, {"branch", "--list", "corvanite/app-1-fix-the-login"}), "corvanite/app-1-fix-the-login");

  // A task that never had a session gets the state change alone, with no session_stopped before
  // it.
  const std::string never_started = project_.create_task("Backlog item");
  EXPECT_EQ(driver_.ok("cancel_task", ids(never_started))["state"], "canceled");
  EXPECT_EQ(event_types(never_started), (json{"state_changed"}));
  EXPECT_EQ(driver_.error("cancel_task", ids("no-such-task")), "task not found: no-such-task");
}

// Uncommitted work survives a cancel: that worktree stays (the task's comment says
// where), and a clean worktree of a repository removed from the project first is
// still removed through that repository, which can then delete the branch.
TEST_F(SessionCommandsTest, CancelKeepsAWorktreeWithUncommittedWork) {
  const fs::path app = add_repository("app");
  const fs::path web = add_repository("web");
  const std::string task_id = project_.create_task("Fix the login");
  start(task_id);
  // The file is never added to git, so this also covers untracked files: they count as uncommitted
  // work as much as edits to tracked ones.
  testing::write_file(worktree(task_id, "app") / "draft.txt", "not committed yet");
  driver_.ok("remove_project_repo", {{"projectId", project_.id()}, {"repoPath", web.string()}});

  const json task = driver_.ok("cancel_task", ids(task_id));
  EXPECT_EQ(task["state"], "canceled");
  // The comment about the kept worktree is recorded between the end of the session and the
  // canceled state, so a reader of the history meets the explanation before the final state.
  EXPECT_EQ(event_types(task_id), (json{"session_started", "state_changed", "session_stopped", "comment_added", "state_changed"}));
  const std::string kept = worktree(task_id, "app").string();
  EXPECT_THAT(task["comments"].back()["body"].get<std::string>(),
              StartsWith("The worktree " + kept + " was kept because it has uncommitted changes."));
  EXPECT_EQ(testing::read_file(worktree(task_id, "app") / "draft.txt"), "not committed yet");
  EXPECT_THAT(git(app, {"worktree", "list"}), HasSubstr(kept));

  EXPECT_FALSE(fs::exists(worktree(task_id, "web")));
  EXPECT_THAT(git(web, {"worktree", "list"}), Not(HasSubstr(task_id)));
  // Git refuses to delete a branch that is checked out in a worktree, even with -D. The deletion
  // therefore succeeds only once the worktree is gone from the repository's list.
  EXPECT_THAT(git(web, {"branch", "-D", "corvanite/app-1-fix-the-login"}), StartsWith("Deleted branch"));
}

// A branch of the task's name that another task left behind (here: a task of
// another data folder on the same repository, canceled) is not taken over.
// A new worktree and its branch's mark change the repository's worktree list and
// config, as another task's merge and clean-up do: the start waits for the
// repository's turn.
TEST_F(SessionCommandsTest, StartMakesItsWorktreeInTheRepositorysTurn) {
  const fs::path app = add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  // The turn is held through a pointer so that it can be given up in the middle of the test.
  auto merging = std::make_unique<RepositoryTurn>(app);
  auto started = std::async(std::launch::async, [&] { return start(task_id); });
  // These checks must not return early. The future is destroyed before the turn, and its
  // destructor waits for the start, which would itself be waiting for the turn still held here. An
  // expectation lets the test go on to the reset.
  EXPECT_EQ(started.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(worktree(task_id, "app"))) << "the worktree was made in another's turn";
  merging.reset();
  EXPECT_EQ(started.get()["state"], "in_progress");
  // The mark is a config entry under the branch's name with the task's id as its value. It is what
  // tells a later start whether a branch of that name is its own.
  EXPECT_EQ(git(app, {"config", "branch." + git(worktree(task_id, "app"), {"branch", "--show-current"}) + ".corvanite-task"}),
            task_id);
}

TEST_F(SessionCommandsTest, StartLeavesAnotherTasksBranchAlone) {
  const fs::path app = add_repository("app");
  const std::string taken = "corvanite/app-1-fix-the-login";
  git(app, {"switch", "--quiet", "-c", taken});
  testing::commit_file(app, "other.txt", "other", "the other task's work");
  // Git will not check out one branch in two worktrees, so the repository goes back to main. That
  // leaves the mark set below as the sign that the branch is taken.
  git(app, {"switch", "--quiet", "main"});
  git(app, {"config", "branch." + taken + ".corvanite-task", "0ther-task-of-another-data-folder"});
  const std::string task_id = project_.create_task("Fix the login");

  const json task = start(task_id);
  // The name is taken, so the first free suffix is used: the branch becomes
  // corvanite/app-1-fix-the-login-2, and the comment tells the user about both names.
  EXPECT_EQ(git(worktree(task_id, "app"), {"rev-parse", "--abbrev-ref", "HEAD"}), taken + "-2");
  EXPECT_EQ(task["comments"].back()["body"],
            "The branch " + taken + " belongs to another task, so this task works on the branch " + taken + "-2.");
  const json commits = driver_.ok("list_commits", ids(task_id));
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0]["branch"], taken + "-2");
  // An empty list shows that the new branch was not grown from the taken one; otherwise the other
  // task's commit would be listed here.
  EXPECT_EQ(commits[0]["commits"], json::array());

  // A later start of the same task finds its own branch and says nothing more.
  driver_.ok("cancel_task", ids(task_id));
  const json again = start(task_id);
  EXPECT_EQ(git(worktree(task_id, "app"), {"rev-parse", "--abbrev-ref", "HEAD"}), taken + "-2");
  // Still the one comment from the first start. The cancel added none because the worktree was
  // clean, and the second start recognized the branch with the suffix by its mark.
  EXPECT_EQ(again["comments"].size(), 1u);
}

TEST_F(SessionCommandsTest, ResumeStartsAFreshSessionInTheStoredFolderWhenTheTranscriptIsGone) {
  add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  const json first = start(task_id);
  driver_.ok("stop_session", ids(task_id));
  // The prompt is trimmed before it is judged, so spaces and a line break count as empty and the
  // request is refused.
  EXPECT_EQ(
      driver_.error("continue_with_prompt", {{"projectId", project_.id()}, {"taskId", task_id}, {"prompt", "  \n "}}),
      "prompt is empty");

  // The first run's words are removed so that they cannot be taken for those of the second run.
  fs::remove(agent_.record_dir() / "argv");
  const json resumed = driver_.ok("continue_with_prompt",
                                  {{"projectId", project_.id()}, {"taskId", task_id}, {"prompt", "  add tests  "}});
  EXPECT_EQ(resumed["state"], "in_progress");
  // No transcript was written for the first session, so there is nothing for the agent to
  // continue: the id is new, while the folder stays the one that was stored.
  EXPECT_NE(resumed["session"]["sessionId"], first["session"]["sessionId"]);
  EXPECT_EQ(resumed["session"]["workspace"], first["session"]["workspace"]);
  EXPECT_EQ(resumed["comments"].back()["body"], "add tests");
  const std::string prompt = agent_.recorded("prompt");
  EXPECT_THAT(prompt, StartsWith("You are working on task APP-1"));
  // A fresh session knows nothing of the task, so it gets the whole opening prompt, then a blank
  // line and the user's trimmed words. Those same words are also kept as a comment.
  EXPECT_THAT(prompt, EndsWith("merges your work.\n\nadd tests"));
  EXPECT_EQ(agent_.recorded("cwd"), first["session"]["workspace"]);

  // Running already: the task comes back as it is.
  EXPECT_EQ(driver_.ok("resume_task", ids(task_id))["session"], resumed["session"]);
  // Resuming needs an earlier session to take up. A running task is no error here, unlike in
  // start_task, but a task that was never started is.
  EXPECT_EQ(driver_.error("resume_task", ids(project_.create_task("Never started"))), "task has no session to resume");
}

TEST_F(SessionCommandsTest, ResumeContinuesTheAgentsOwnSessionWhenItsTranscriptExists) {
  add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  const std::string session_id = start(task_id)["session"]["sessionId"];
  driver_.ok("stop_session", ids(task_id));
  // The folder's name is a fixed one that does not come from the worktree's path, so the
  // transcript has to be found by its file name, which is the session id.
  testing::write_file(agent_.env().home() / ".claude" / "projects" / "-w-app" / (session_id + ".jsonl"),
                      R"({"uuid":"line-1","type":"user"})" "\n");

  fs::remove(agent_.record_dir() / "argv");
  const json task = driver_.ok("resume_task", ids(task_id));
  EXPECT_EQ(task["session"]["sessionId"], session_id);
  EXPECT_EQ(task["state"], "in_progress");
  const auto words = agent_.recorded_words();
  // The last word, which points to the prompt, is left out of the slice. An existing session is
  // named with --resume where a new one is named with --session-id.
  EXPECT_THAT(std::vector<std::string>(words.end() - 4, words.end() - 1), ElementsAre("--resume", session_id, "--"));
  // With no words from the user, the note about reconnecting is followed by a plain "continue".
  EXPECT_EQ(agent_.recorded("prompt"), std::string(kMcpReconnectNote) + "\n\ncontinue");
  const json events = events_after_creation(task_id);
  // The cursor is the uuid of the transcript's single line, which marks how far the conversation
  // had come when it was taken up again.
  EXPECT_EQ(events[events.size() - 2]["payload"],
            (json{{"type", "session_resumed"}, {"sessionId", session_id}, {"transcriptCursor", "line-1"}}));
  EXPECT_EQ(events.back()["payload"], (json{{"type", "state_changed"}, {"state", "in_progress"}}));
}

}  // namespace
}  // namespace corvanite
