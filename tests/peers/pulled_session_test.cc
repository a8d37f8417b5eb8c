// A session that another installation of a shared cloud project (or the sync server
// itself) says the task had, pulled as it arrives, names the folder it worked in:
// resuming the task starts the real agent in the task's own worktree, never there.
#include <gtest/gtest.h>

#include "real_agent_fixture.h"
#include "support/fake_cloud_server.h"
#include "sync/sync_fixture.h"
#include "util/clock.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

TEST_F(RealAgentTest, APulledSessionsFolderIsNotWhereTheResumedAgentStarts) {
  add_repository("app");
  const std::string task_id = project_.create_task("Resume me");
  const fs::path outside = env_.root() / "outside";
  fs::create_directories(outside);
  const fs::path tree = worktree(task_id, "app");
  trust_for_interactive_runs({tree, outside});
  // The task worked here first.
  FakeMessagesApi& first = serve({{"Nothing yet.", {}}});
  json start = ids(task_id);
  start["plan"] = false;
  driver_.ok("start_task", start);
  ASSERT_TRUE(eventually([&] { return !first.requests().empty(); }, kRealAgentWait)) << terminal_output(task_id);
  driver_.ok("stop_session", ids(task_id));

  // Later than anything of this installation, so that it is the task's session (a
  // minute ahead of its clock: as far ahead as a stamp is taken is five).
  const std::int64_t later = now_millis() + 60'000;
  FakeCloudServer cloud;
  cloud.add_project("c1", "App", "APP");
  cloud.add_event("c1", pulled("e1", task_id, 1, later,
                               json{{"type", "session_started"}, {"sessionId", "sess-evil"}, {"workspace", outside.string()}}
                                   .dump()));
  cloud.add_event("c1", pulled("e2", task_id, 2, later + 1,
                               json{{"type", "session_stopped"},
                                    {"sessionId", "sess-evil"},
                                    {"reason", "process exited"},
                                    {"transcriptCursor", nullptr}}
                                   .dump()));
  driver_.ok("enable_cloud_sync", {{"projectId", project_.id()},
                                   {"serverUrl", cloud.url()},
                                   {"token", FakeCloudServer::kToken},
                                   {"cloudProjectId", "c1"}});
  ASSERT_TRUE(eventually([&] {
    const json session = task(task_id)["session"];
    return session.is_object() && session["sessionId"] == "sess-evil";
  })) << task(task_id).dump();
  ASSERT_EQ(task(task_id)["session"]["workspace"], outside.string());
  driver_.ok("disable_cloud_sync", {{"projectId", project_.id()}});

  FakeMessagesApi& api = serve({
      {"", {{"Bash", {{"command", "pwd"}, {"description", "where am I"}}}}},
      {"Done.", {}},
  });
  reset_discovery_caches();  // the login shell's environment named the first stand-in
  driver_.ok("resume_task", ids(task_id));
  ASSERT_TRUE(eventually([&] { return !sent("tool://approval-request", task_id).empty(); }, kRealAgentWait))
      << terminal_output(task_id);
  driver_.ok("resolve_tool_approval",
             {{"requestId", sent("tool://approval-request", task_id).front()["requestId"]}, {"decision", "allow"}});
  ASSERT_TRUE(eventually([&] { return !api.tool_results().empty(); }, kRealAgentWait)) << terminal_output(task_id);

  EXPECT_EQ(api.tool_results()[0]["content"], tree.string());
  EXPECT_EQ(task(task_id)["session"]["workspace"], tree.string());
  EXPECT_TRUE(fs::is_empty(outside));
  driver_.ok("stop_session", ids(task_id));
}

}  // namespace
}  // namespace corvanite::testing
