// reconcile_project through the dispatcher: top-level tasks whose stored session
// reads running but runs nowhere in this process get the session's commits, the
// end of the session and the move to needs_attention, and lose what their sandbox
// left behind; everything else is left alone, transcripts are archived, and a
// second call settles nothing.
#include <gmock/gmock.h>

#include "agent/agent_runtime.h"
#include "agent/discovery.h"
#include "model/reason_texts.h"
#include "store/transcripts.h"
#include "support/transcript_fixture.h"
#include "git_commands_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;

using Reconcile = GitCommandsTest;

constexpr const char* kTranscript =
    "{\"uuid\":\"u1\",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"go\"}}\n"
    "{\"uuid\":\"u2\",\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":\"done\"}}\n"
    "not json\n";

TEST_F(Reconcile, SettlesALostSessionWithItsCommitsAndThenNothingMore) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string lost = create_task("lost");
  append(lost, SessionStarted{"s-lost", workspace(lost).string(), std::nullopt}, Actor::system());
  append(lost, StateChanged{TaskState::InProgress, std::nullopt}, Actor::system());
  start_worktrees(lost);
  const std::string known = commit_file(worktree(lost, app), "one.txt", "1", "first");
  append(lost, CommitRecorded{{"app", known, known.substr(0, 7), "first", "Test", {"one.txt"}, 1}},
         Actor::agent("s-lost"));
  const std::string fresh = commit_file(worktree(lost, app), "two.txt", "2", "second");
  write_live_transcript(env_.home(), "s-lost", kTranscript);

  // Left alone: a paused session, one that runs in this process, a sub-task's.
  const std::string paused = create_task("paused");
  append(paused, SessionStarted{"s-paused", "w", std::nullopt}, Actor::system());
  append(paused, SessionPaused{"s-paused", std::nullopt});
  write_live_transcript(env_.home(), "s-paused", kTranscript);
  const std::string live = create_task("live");
  append(live, SessionStarted{"s-live", "w", std::nullopt}, Actor::system());
  mark_session_live(live, "s-live");
  const std::string child = create_task("child", lost);
  append(child, SessionStarted{"s-child", "w", std::nullopt}, Actor::system());

  const json project = {{"projectId", project_id_}};
  EXPECT_EQ(driver_.ok("reconcile_project", project), 1);

  const auto all = events(lost);
  ASSERT_EQ(all.size(), 7u);
  const Event& commit = all[4];
  EXPECT_EQ(commit.actor, Actor::agent("s-lost"));
  const auto* recorded = std::get_if<CommitRecorded>(&commit.payload);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->repo, "app");
  EXPECT_EQ(recorded->sha, fresh);
  EXPECT_EQ(recorded->message, "second");
  EXPECT_EQ(recorded->files, std::vector<std::string>{"two.txt"});
  EXPECT_EQ(event_payload_to_json(all[5].payload),
            R"({"type":"session_stopped","sessionId":"s-lost","reason":"exited on app close","transcriptCursor":"u2"})");
  EXPECT_EQ(event_payload_to_json(all[6].payload),
            R"({"type":"state_changed","state":"needs_attention","reason":")" +
                std::string(kAppClosedAttentionReason) + R"("})");
  EXPECT_EQ(all[5].actor, Actor::system());
  EXPECT_EQ(all[6].actor, Actor::system());
  EXPECT_EQ(all[5].timestamp, all[6].timestamp);

  const Task settled = task(lost);
  EXPECT_EQ(settled.state, TaskState::NeedsAttention);
  EXPECT_FALSE(settled.session->running);
  EXPECT_EQ(settled.commits.size(), 2u);
  EXPECT_TRUE(read_transcript_archive(project_id_, "s-lost"));
  EXPECT_TRUE(read_transcript_archive(project_id_, "s-paused")) << "every session's archive is refreshed";

  EXPECT_EQ(events(paused).size(), 3u);
  EXPECT_EQ(events(live).size(), 2u);
  EXPECT_EQ(events(child).size(), 2u);
  EXPECT_TRUE(task(live).session->running);

  EXPECT_EQ(driver_.ok("reconcile_project", project), 0);
  EXPECT_EQ(events(lost).size(), 7u);
}

TEST_F(Reconcile, SettlesEveryLostSessionAtOneTime) {
  create_project();  // no repositories, no transcripts
  const std::string first = create_task("first");
  const std::string second = create_task("second");
  append(first, SessionStarted{"s-1", "w", std::nullopt}, Actor::system());
  append(second, SessionStarted{"s-2", "w", std::nullopt}, Actor::system());
  append(second, StateChanged{TaskState::Done, std::nullopt});

  EXPECT_EQ(driver_.ok("reconcile_project", {{"projectId", project_id_}}), 2);
  EXPECT_THAT(payloads_after(second, 3),
              ElementsAre(R"({"type":"session_stopped","sessionId":"s-2","reason":"exited on app close"})",
                          R"({"type":"state_changed","state":"needs_attention","reason":")" +
                              std::string(kAppClosedAttentionReason) + R"("})"));
  EXPECT_EQ(task(second).state, TaskState::NeedsAttention) << "whatever the state was";
  EXPECT_EQ(events(first).back().timestamp, events(second).back().timestamp);
}

// The program's exit kills a sandboxed agent without the session's end running:
// its settings and the runtime's folder in /tmp stay until the project is opened.
TEST_F(Reconcile, ALostSessionsSandboxLeftoversGoAndARunningOnesStay) {
  create_project();
  install_fake_program(env_.bin_dir(), "npx");
  reset_discovery_caches();
  const auto sandbox_of = [&](const std::string& task_id) {
    const auto runtime = resolve_agent_runtime({.sandbox_enabled = true,
                                                .task_id = task_id,
                                                .task_folder = workspace(task_id).string(),
                                                .launch_dir = (workspace(task_id) / "app").string(),
                                                .mcp_port = 80});
    EXPECT_TRUE(runtime && std::holds_alternative<SandboxRuntime>(*runtime));
    return runtime ? std::get<SandboxRuntime>(*runtime) : SandboxRuntime{};
  };
  const std::string lost = create_task("lost");
  append(lost, SessionStarted{"s-lost", workspace(lost).string(), std::nullopt}, Actor::system());
  const SandboxRuntime lost_sandbox = sandbox_of(lost);
  const std::string live = create_task("live");
  append(live, SessionStarted{"s-live", workspace(live).string(), std::nullopt}, Actor::system());
  mark_session_live(live, "s-live");
  const SandboxRuntime live_sandbox = sandbox_of(live);
  for (const SandboxRuntime& sandbox : {lost_sandbox, live_sandbox}) {
    ASSERT_TRUE(fs::is_directory(sandbox.runtime_folder));
    ASSERT_TRUE(fs::exists(sandbox.settings_path));
  }

  EXPECT_EQ(driver_.ok("reconcile_project", {{"projectId", project_id_}}), 1);
  EXPECT_FALSE(fs::exists(lost_sandbox.runtime_folder));
  EXPECT_FALSE(fs::exists(lost_sandbox.settings_path));
  EXPECT_EQ(sandbox_runtime_folder(lost), std::nullopt);
  EXPECT_TRUE(fs::is_directory(live_sandbox.runtime_folder));
  EXPECT_TRUE(fs::exists(live_sandbox.settings_path));
  remove_sandbox_settings(live);
  reset_discovery_caches();
}

}  // namespace
}  // namespace corvanite::testing
