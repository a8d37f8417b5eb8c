// The events the page receives: each emitter sends its channel with the payload the
// page reads, absent values as null and every key present, whatever the arguments.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/page_events.h"

namespace corvanite {
namespace {

// Stands in for the page: it keeps the events it is sent in order, so a test can count them and
// look inside.
class Recorder : public EventEmitter {
 public:
  void emit(std::string_view event, nlohmann::json payload) override {
    // The channel arrives as a view that need not outlive the call, so it is copied into a string,
    // while the payload, taken by value, is moved.
    sent.push_back({std::string(event), std::move(payload)});
  }
  struct Sent {
    std::string channel;
    nlohmann::json payload;
  };
  std::vector<Sent> sent;
};

struct Row {
  std::function<void(const AppHandle&)> send;
  std::string_view channel;
  std::string_view payload;  // the compact dump, keys sorted as the value tree keeps them
};

TEST(PageEvents, EachEmitterSendsItsChannelsPayload) {
  const AgentRunEnd failed{.success = false, .error = "API Error: 400", .exit_code = 1};
  // A run that ended with no exit code and no text. Its row expects exitCode null but error as an
  // empty string, since a null error is what a success gives.
  const AgentRunEnd killed{.success = false, .error = "", .exit_code = std::nullopt};
  // A success carries no error text, even when the run left one behind.
  const AgentRunEnd succeeded{.success = true, .error = "stray", .exit_code = 0};
  // The lambdas marked [&] refer to the run ends above, which must therefore live as long as the
  // rows.
  const std::vector<Row> rows = {
      {[](auto& app) { emit_task_updated(app, "p", "t"); }, "task://updated", R"({"projectId":"p","taskId":"t"})"},
      {[](auto& app) { emit_session_output(app, "t", "hi"); }, "session://output", R"({"data":"hi","taskId":"t"})"},
      {[](auto& app) { emit_session_exit(app, "t", "process exited"); }, "session://exit",
       R"({"reason":"process exited","taskId":"t"})"},
      {[&](auto& app) { emit_session_headless_done(app, "t", "ai_review", succeeded); }, "session://headless-done",
       R"({"error":null,"exitCode":0,"kind":"ai_review","success":true,"taskId":"t"})"},
      {[&](auto& app) { emit_session_headless_done(app, "t", "ask_question", failed); }, "session://headless-done",
       R"({"error":"API Error: 400","exitCode":1,"kind":"ask_question","success":false,"taskId":"t"})"},
      {[](auto& app) { emit_session_permission_state(app, "p", "t", true); }, "session://permission-state",
       R"({"projectId":"p","taskId":"t","waiting":true})"},
      {[](auto& app) { emit_session_should_stop(app, "p", "t"); }, "session://should-stop",
       R"({"projectId":"p","taskId":"t"})"},
      {[](auto& app) {
         // The nested braces build a JSON object: a list made up of pairs that start with a string
         // becomes members, here `{"command":"ls"}`. The next row passes nullptr, which is sent as
         // toolInput null.
         emit_tool_approval_request(app, "p", "t", "t:1", "Bash", {{"command", "ls"}}, "/w", std::nullopt);
       },
       "tool://approval-request",
       R"({"alwaysAllowRule":null,"cwd":"/w","projectId":"p","requestId":"t:1","taskId":"t",)"
       R"("toolInput":{"command":"ls"},"toolName":"Bash","wholeInputBytes":null})"},
      {[](auto& app) { emit_tool_approval_request(app, "p", "t", "t:2", "Edit", nullptr, "/w", "FileEdit"); },
       "tool://approval-request",
       R"({"alwaysAllowRule":"FileEdit","cwd":"/w","projectId":"p","requestId":"t:2","taskId":"t",)"
       R"("toolInput":null,"toolName":"Edit","wholeInputBytes":null})"},
      {[](auto& app) { emit_tool_approval_resolved(app, "p", "t", "t:1"); }, "tool://approval-resolved",
       R"({"projectId":"p","requestId":"t:1","taskId":"t"})"},
      {[](auto& app) { emit_planning_output(app, "t", "step"); }, "planning://output", R"({"data":"step","taskId":"t"})"},
      {[&](auto& app) { emit_planning_done(app, "t", killed); }, "planning://done",
       R"({"error":"","exitCode":null,"success":false,"taskId":"t"})"},
      {[](auto& app) { emit_git_progress(app, "t", "rebase", "api", "Rebasing api"); }, "git://progress",
       R"({"message":"Rebasing api","phase":"rebase","repo":"api","taskId":"t"})"},
  };
  for (const Row& row : rows) {
    // A recorder of its own for each row makes the count below that row's alone. It is shared so
    // that the test can still read it after the temporary handle is gone.
    auto recorder = std::make_shared<Recorder>();
    row.send(AppHandle(recorder));
    // Exactly one event may be sent. ASSERT is needed, as sent[0] would be out of range after an
    // emitter that sent nothing.
    ASSERT_EQ(recorder->sent.size(), 1u) << row.channel;
    EXPECT_EQ(recorder->sent[0].channel, row.channel);
    // The whole dump is compared, so a missing or extra key fails just as a wrong value does.
    EXPECT_EQ(recorder->sent[0].payload.dump(), row.payload) << row.channel;
  }
}

}  // namespace
}  // namespace corvanite
