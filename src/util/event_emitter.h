// Events from the back end to the page. An EventEmitter hands a named event with a
// JSON payload to the host, which delivers it on the main thread in order; AppHandle
// is the cheap copyable handle that commands, the MCP server, agent threads and sync
// engines keep to send them. Every member here is safe to call from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanite {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Queues one event for the page. Never fails visibly: an event that cannot be
  // delivered (no page, the application exiting) is dropped.
  virtual void emit(std::string_view event, nlohmann::json payload) = 0;
};

// The application handle. A default-constructed handle sends nothing, which is what
// a background service started before the host was ready has to work with.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<EventEmitter> emitter) : emitter_(std::move(emitter)) {}

  void emit(std::string_view event, nlohmann::json payload) const {
    if (emitter_) emitter_->emit(event, std::move(payload));
  }
  explicit operator bool() const { return emitter_ != nullptr; }

 private:
  std::shared_ptr<EventEmitter> emitter_;
};

// The event channels of the page; model/page_events.h declares each one's payload
// and the helper that sends it.
namespace events {
inline constexpr std::string_view kTaskUpdated = "task://updated";
inline constexpr std::string_view kTasksUpdated = "tasks://updated";
inline constexpr std::string_view kSessionOutput = "session://output";
inline constexpr std::string_view kSessionExit = "session://exit";
inline constexpr std::string_view kSessionHeadlessDone = "session://headless-done";
inline constexpr std::string_view kSessionPermissionState = "session://permission-state";
inline constexpr std::string_view kSessionShouldStop = "session://should-stop";
inline constexpr std::string_view kToolApprovalRequest = "tool://approval-request";
inline constexpr std::string_view kToolApprovalResolved = "tool://approval-resolved";
inline constexpr std::string_view kPlanningOutput = "planning://output";
inline constexpr std::string_view kPlanningDone = "planning://done";
inline constexpr std::string_view kGitProgress = "git://progress";
}  // namespace events

// How a one-shot agent run (a headless job, a planning turn) ended, as its done
// event (model/page_events.h) tells the page: whether it succeeded and, when not,
// the agent's own error text and its exit status (none when it did not exit by
// itself or never started).
struct AgentRunEnd {
  bool success = true;
  std::string error{};
  std::optional<int> exit_code{};
};

}  // namespace corvanite
