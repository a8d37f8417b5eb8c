// The headless job commands over a real data directory and real repositories, with
// the fake agent in print mode: what each records, which folders, model, token and
// prompt it hands the agent, and the end of the job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/agent_tool_access.h"
#include "agent/headless_jobs.h"
#include "agent/job_prompts.h"
#include "git/task_repository.h"
#include "git/worktree_record.h"
#include "session_commands_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::eventually;

class HeadlessJobsTest : public testing::SessionCommandsTest {
 protected:
  // Without a text key the arguments are just the project and task ids.
  json job_args(const std::string& task_id, const char* text_key = nullptr, const std::string& text = "") {
    json args = ids(task_id);
    if (text_key != nullptr) args[text_key] = text;
    return args;
  }
  // Waits for the task's n-th "session://headless-done" and returns its payload.
  json done(const std::string& task_id, std::size_t n = 1) {
    // Ends are counted from the start of the test, so a second job has to be awaited with n = 2; n
    // = 1 would be met by the first one at once. If the wait runs out, the test is marked failed
    // and null is returned, which avoids an index past the end.
    EXPECT_TRUE(eventually([&] { return sent("session://headless-done", task_id).size() >= n; }));
    const auto all = sent("session://headless-done", task_id);
    return all.size() >= n ? all[n - 1] : json();
  }
  // The words of the recorded run before the MCP words, and the session of its token.
  std::vector<std::string> words_before_mcp() {
    // Cutting at "--mcp-config" lets the tests compare the remaining words exactly, without
    // knowing the words of the MCP setup.
    auto words = agent_.recorded_words();
    const auto config = std::find(words.begin(), words.end(), "--mcp-config");
    EXPECT_NE(config, words.end());
    return {words.begin(), config};
  }
  std::optional<McpSession> token_session() {
    const auto words = agent_.recorded_words();
    const auto config = std::find(words.begin(), words.end(), "--mcp-config");
    if (config == words.end()) return std::nullopt;
    const std::string document = agent_.recorded("mcp-config");
    // The header reads "Bearer " and then the token, so substr(7) cuts the seven characters of the
    // prefix: "Bearer abc" gives "abc".
    const std::string bearer = json::parse(document)["mcpServers"]["corvanite"]["headers"]["Authorization"];
    // Building the document again from the endpoint and the token compares all of it, not just the
    // header read here.
    EXPECT_EQ(document, mcp_config_document(*mcp_endpoint_url(mcp()), bearer.substr(7)));
    // The tests call this after the job has ended, so they rely on the token still being known
    // then.
    return find_session_by_token(mcp(), bearer.substr(7));
  }
  // What the job's agent read on its standard input.
  std::string prompt() { return agent_.recorded_stdin(); }
  // A bare folder is enough for a job to take the worktree as existing; no git worktree is set up
  // in it.
  void make_worktree_folder(const std::string& task_id, const std::string& repo) {
    fs::create_directories(worktree(task_id, repo));
  }
};

TEST_F(HeadlessJobsTest, AskQuestionRecordsTheQuestionAndAsksAFullSessionInTheTasksWorktrees) {
  add_repository("app");
  add_repository("lib");
  const std::string task_id = project_.create_task("Fix the login");
  driver_.ok("set_agent_model", {{"projectId", project_.id()}, {"model", "project-model"}});
  // Both models are set to show which one wins: a question takes the task's model.
  driver_.ok("set_task_model", {{"projectId", project_.id()}, {"taskId", task_id}, {"model", "task-model"}});
  make_worktree_folder(task_id, "app");
  make_worktree_folder(task_id, "lib");
  // Counted after the setup, so that events logged by the commands above do not disturb the
  // comparison.
  const std::size_t before = events_after_creation(task_id).size();

  // The command answers null, and the end of the job is reported by an event. The blanks around
  // the question are trimmed before it is recorded and put in the prompt.
  EXPECT_EQ(driver_.ok("ask_question", job_args(task_id, "question", "  Why is it slow?\n ")), json());
  EXPECT_EQ(done(task_id), (json{{"kind", "ask_question"}, {"taskId", task_id}, {"success", true}, {"error", nullptr}, {"exitCode", 0}}));

  const json events = events_after_creation(task_id);
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back()["payload"]["type"], "comment_added");
  EXPECT_EQ(events.back()["payload"]["body"], "Why is it slow?");
  EXPECT_EQ(events.back()["payload"]["kind"], "question");
  EXPECT_EQ(events.back()["actor"], (json{{"kind", "user"}}));

  // The first worktree becomes the working folder and only the others are passed with --add-dir,
  // so app is missing from the words.
  EXPECT_THAT(words_before_mcp(),
              ElementsAre("--print", "--model", "task-model", "--add-dir", worktree(task_id, "lib").string()));
  EXPECT_EQ(agent_.recorded("cwd"), worktree(task_id, "app").string());
  EXPECT_EQ(token_session(), (McpSession{project_.id(), task_id, SessionKind::Full}));
  EXPECT_EQ(prompt(), ask_question_prompt("APP", Task{.number = 1, .title = "Fix the login"}, "Why is it slow?"));
  // A job is not an interactive session and moves nothing.
  EXPECT_EQ(driver_.ok("get_task", ids(task_id))["state"], "backlog");
  // What the agent prints in print mode is not sent on as terminal output.
  EXPECT_TRUE(sent("session://output", task_id).empty());
}

TEST_F(HeadlessJobsTest, AskQuestionFallsBackToTheRepositoriesAndEveryCallEndsOnItsOwn) {
  const fs::path app = add_repository("app");
  const fs::path lib = add_repository("lib");
  const std::string task_id = project_.create_task("Fix the login");
  driver_.ok("ask_question", job_args(task_id, "question", "first?"));
  // Waiting here keeps the jobs apart: the record folder is shared, and the checks below are meant
  // for the second run.
  done(task_id, 1);
  driver_.ok("ask_question", job_args(task_id, "question", "second?"));
  EXPECT_EQ(done(task_id, 2)["kind"], "ask_question");
  // Neither project nor task has a model, so there is no --model word. With no worktree folder
  // present, the repositories themselves serve: app as the working folder, lib as the added one.
  EXPECT_THAT(words_before_mcp(), ElementsAre("--print", "--add-dir", lib.string()));
  EXPECT_EQ(agent_.recorded("cwd"), app.string());
  EXPECT_EQ(events_after_creation(task_id).size(), 2u);
}

TEST_F(HeadlessJobsTest, GenerateTasksUsesTheRepositoriesAndTheProjectsModelInAPlanningSession) {
  const fs::path app = add_repository("app");
  const fs::path lib = add_repository("lib");
  const std::string task_id = project_.create_task("Fix the login");
  driver_.ok("set_agent_model", {{"projectId", project_.id()}, {"model", "project-model"}});
  driver_.ok("set_task_model", {{"projectId", project_.id()}, {"taskId", task_id}, {"model", "task-model"}});
  // The worktree exists but must not be used: unlike a question, this job works in the
  // repositories, and it takes the project's model although the task has one.
  make_worktree_folder(task_id, "app");
  const json before = events_after_creation(task_id);

  driver_.ok("generate_tasks_from_comment", job_args(task_id, "comment", "\tSplit the parser.  "));
  EXPECT_EQ(done(task_id), (json{{"kind", "generate_tasks"}, {"taskId", task_id}, {"success", true}, {"error", nullptr}, {"exitCode", 0}}));
  EXPECT_THAT(words_before_mcp(), ElementsAre("--print", "--model", "project-model", "--add-dir", lib.string()));
  EXPECT_EQ(agent_.recorded("cwd"), app.string());
  EXPECT_EQ(token_session(), (McpSession{project_.id(), task_id, SessionKind::Planning}));
  EXPECT_EQ(prompt(), generate_tasks_prompt("APP", Task{.number = 1, .title = "Fix the login"}, "Split the parser."));
  // Generating tasks logs nothing itself, whereas a question leaves a comment.
  EXPECT_EQ(events_after_creation(task_id), before);
}

TEST_F(HeadlessJobsTest, AiReviewRunsInTheWorktreesThatExistInACodingSession) {
  add_repository("app");
  add_repository("lib");
  const std::string task_id = project_.create_task("Fix the login");
  make_worktree_folder(task_id, "lib");  // the app worktree is gone

  EXPECT_EQ(driver_.ok("run_ai_review", ids(task_id)), json());
  EXPECT_EQ(done(task_id), (json{{"kind", "ai_review"}, {"taskId", task_id}, {"success", true}, {"error", nullptr}, {"exitCode", 0}}));
  // Only lib exists, so it becomes the working folder and nothing is left to add. The missing app
  // worktree is skipped, not replaced by its repository.
  EXPECT_THAT(words_before_mcp(), ElementsAre("--print"));
  EXPECT_EQ(agent_.recorded("cwd"), worktree(task_id, "lib").string());
  // The session kind differs by job: Coding for a review, Full for a question, Planning for
  // generating tasks.
  EXPECT_EQ(token_session(), (McpSession{project_.id(), task_id, SessionKind::Coding}));
  EXPECT_EQ(prompt(), ai_review_prompt("APP", Task{.number = 1, .title = "Fix the login"}));
}

TEST_F(HeadlessJobsTest, RefusalsRecordNothingAndStartNothing) {
  add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  // Trimming goes beyond ASCII, as U+2003 (em space) counts as blank too. The review is refused
  // even though the project has a repository, because it has no fallback to repositories as a
  // question has.
  const struct {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"ask_question", job_args(task_id, "question", " \n\t "), "question is empty"},
      {"generate_tasks_from_comment", job_args(task_id, "comment", "\u2003\n"), "comment is empty"},
      {"run_ai_review", ids(task_id), "no worktree to review"},
      {"ask_question", {{"projectId", project_.id()}, {"taskId", "no-such-task"}, {"question", "why?"}},
       "task not found: no-such-task"},
      {"run_ai_review", {{"projectId", "no-such-project"}, {"taskId", task_id}}, "project not found: no-such-project"},
  };
  for (const auto& c : cases) EXPECT_EQ(driver_.error(c.command, c.args), c.error) << c.command;
  EXPECT_THAT(events_after_creation(task_id), IsEmpty());
  // No token was issued either: the refusals come before the job gets its access.
  EXPECT_TRUE(mcp().tokens.with([](const auto& tokens) { return tokens.empty(); }));

  // The task still has no worktree, yet the review now reports the missing CLI, so that check
  // comes before the one for worktrees. It also comes before a question is recorded, as the empty
  // history at the end shows.
  agent_.remove_claude();
  for (const char* command : {"ask_question", "generate_tasks_from_comment", "run_ai_review"}) {
    // The command is compared as a std::string because == on two char pointers would compare
    // addresses.
    EXPECT_EQ(driver_.error(command, job_args(task_id, command == std::string("ask_question") ? "question" : "comment",
                                              "why?")),
              "the `claude` CLI was not found.")
        << command;
  }
  EXPECT_THAT(events_after_creation(task_id), IsEmpty());
}

// A job's agent is not confined: while a sandboxed session works, its worktrees'
// ".git" name the task's own repositories, which hold what that agent wrote, so the
// job waits for the session's end; then the commits there are taken onto the branch
// and the worktree names its record again before the job's agent starts.
TEST_F(HeadlessJobsTest, AJobWaitsForASandboxedSessionAndThenRunsOnTheTakenBranch) {
  const fs::path repo = add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  start(task_id);
  const fs::path tree = worktree(task_id, "app");
  const WorktreeRecord record = *find_worktree_record(repo, tree);
  ASSERT_TRUE(prepare_task_repository(record));  // as a sandboxed launch leaves it
  // The worktree's ".git" names the task's own repository at this point, so the commit is made
  // there and has yet to reach the branch in repo.
  const std::string commit = testing::commit_file(tree, "fix.txt", "fixed\n", "Fix");

  // The job is not queued: the command is refused while the session runs and has to be given again
  // after its end.
  EXPECT_EQ(driver_.error("ask_question", job_args(task_id, "question", "why?")), kSandboxedSessionWorks);
  agent_exits(task_id);
  EXPECT_EQ(driver_.ok("ask_question", job_args(task_id, "question", "why?")), json());
  // The same commit id must appear on the branch, so the commit is taken over as it is, not
  // rewritten. Nothing waits for the job's end here, because the branch and the worktree are
  // settled before the command returns.
  EXPECT_EQ(testing::git(repo, {"rev-parse", *record_branch(record)}), commit);
  EXPECT_EQ(worktree_git_target(record), record.git_dir);
  EXPECT_FALSE(has_task_repository(record));
}

// The question is recorded before the repositories are looked up, so it outlasts the refusal. The
// comment for generating tasks is not logged, which leaves one event after two refused commands.
TEST_F(HeadlessJobsTest, AQuestionInAProjectWithoutRepositoriesStaysRecorded) {
  const std::string task_id = project_.create_task("Fix the login");
  EXPECT_EQ(driver_.error("ask_question", job_args(task_id, "question", "where?")), "project has no repos");
  EXPECT_EQ(driver_.error("generate_tasks_from_comment", job_args(task_id, "comment", "do it")),
            "project has no repos");
  const json events = events_after_creation(task_id);
  // Stops the test here if the count is wrong, since the next line reads the first element.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["payload"]["body"], "where?");
}

}  // namespace
}  // namespace corvanite
