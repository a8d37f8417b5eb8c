// The running interactive agent sessions, keyed by task id: the `sessions` field of
// AppState. The map sits behind one lock, the sessions lock, held for one lookup,
// insertion or removal, for the whole of one resize, and while kill_session and
// stop_all_sessions kill and reap processes. Input is written and output copied after
// the lookup, outside it, so that an agent that stops reading holds up nobody else.
// Every function here is safe from any thread; a session's output buffer and its
// input each have a lock of their own, never taken with another.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

// Where a session's keystrokes go. The writes of one session are made one at a time,
// each in full before the next, and each gives up after a short, fixed time when the
// agent takes no more: nothing is queued.
class SessionInput {
 public:
  virtual ~SessionInput() = default;
  // An Io error when the write fails, an Other error when the agent does not read.
  virtual Result<void> write(std::string_view data) = 0;
};

// What a session's terminal printed, kept for replay.
class RetainedOutput {
 public:
  virtual ~RetainedOutput() = default;
  // Everything retained, decoded as UTF-8 with U+FFFD for ill-formed bytes.
  virtual std::string text() const = 0;
};

// One running interactive session. A session launched in a terminal (see
// terminal_session.h) types into it, resizes it and replays what it printed; one
// without a terminal (a stand-in that only marks a task as running) takes no input,
// has nothing to resize and replays nothing.
class AgentSession {
 public:
  virtual ~AgentSession() = default;
  virtual const std::string& session_id() const = 0;
  // Kills the agent's process group and waits until the process has been reaped;
  // failures are ignored.
  virtual void kill_and_reap() = 0;
  // Where its keystrokes go; none for a session without a terminal, whose input is
  // dropped. Shared, so that a write under way outlives the session's removal.
  virtual std::shared_ptr<SessionInput> input() { return nullptr; }
  virtual Result<void> resize(std::uint16_t /*rows*/, std::uint16_t /*cols*/) { return {}; }
  // What its terminal printed; none for a session without a terminal. Shared, so that
  // a copy under way outlives the session's removal.
  virtual std::shared_ptr<const RetainedOutput> output() const { return nullptr; }
};

using SessionMap = Guarded<std::unordered_map<std::string, std::unique_ptr<AgentSession>>>;

struct StoppedSession {
  std::string task_id;
  std::string session_id;
  bool operator==(const StoppedSession&) const = default;
};

// Types `data` into the task's session, outside the sessions lock. Fails with "no
// running session for {}" when the task has none, or with the error of the write;
// the entry stays either way.
Result<void> session_input(SessionMap& sessions, std::string_view task_id, std::string_view data);

// The task's retained output; the empty text when the task has no session.
std::string session_output(SessionMap& sessions, std::string_view task_id);

// Resizes the task's terminal; does nothing for a task without a session. Fails
// with "resize failed: {}".
Result<void> session_resize(SessionMap& sessions, std::string_view task_id, std::uint16_t rows,
                            std::uint16_t cols);

// Stores the session under the task id. A session already stored for the task is
// released without being killed.
void insert_session(SessionMap& sessions, std::string task_id, std::unique_ptr<AgentSession> session);

// Removes the task's session and kills and reaps its process, under the sessions
// lock; its session id, none when the task had no session. Never fails.
std::optional<std::string> kill_session(SessionMap& sessions, std::string_view task_id);

// Removes the task's session without killing it (its process has ended already).
std::optional<std::string> forget_session(SessionMap& sessions, std::string_view task_id);

// Empties the map, killing and reaping each session's process under the sessions lock.
// Writes nothing to the stores and sends no event. Returns what it stopped.
std::vector<StoppedSession> stop_all_sessions(SessionMap& sessions);

}  // namespace corvanite
