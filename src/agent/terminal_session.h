// An interactive agent session running in a pseudo-terminal: the AgentSession that
// the launch stores in the session map, the output buffer it shares with its reader
// thread, and the reader thread's body, which streams the terminal's output to the
// page as "session://output", watches it for a start-up question that waits for the
// user, and reports the end as "session://exit". The buffer is safe from any thread;
// a TerminalSession is used under the sessions lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "agent/launch_files.h"
#include "agent/session_map.h"
#include "agent/startup_question.h"
#include "platform/pseudo_terminal.h"
#include "util/event_emitter.h"

namespace corvanite {

// How much output a session keeps for replay, and the largest block read at once.
inline constexpr std::size_t kRetainedOutputBytes = 262'144;
inline constexpr std::size_t kOutputReadBlockBytes = 8'192;

// How long one input write waits for an agent that takes no more bytes: well under
// the second within which every other command must still answer.
inline constexpr std::chrono::milliseconds kInputPatience{250};

// The newest kRetainedOutputBytes of a terminal's raw output, escape sequences and all.
class SessionOutputBuffer final : public RetainedOutput {
 public:
  // Appends, then drops the oldest bytes beyond the cap, in place.
  void append(std::string_view bytes);
  std::string text() const override;

 private:
  mutable std::mutex mutex_;
  std::string bytes_;  // guarded by mutex_
};

// The keystrokes of one terminal session, written one write at a time, and shown to
// the session's question watch, which learns from them that a question was answered.
class TerminalInput final : public SessionInput {
 public:
  TerminalInput(TerminalWriter writer, std::shared_ptr<StartupQuestionWatch> question)
      : question_(std::move(question)), writer_(std::move(writer)) {}
  // Fails with "the agent is not reading its input: …" when the terminal stays full
  // for kInputPatience; the bytes it took by then stay typed.
  Result<void> write(std::string_view data) override;

 private:
  const std::shared_ptr<StartupQuestionWatch> question_;
  std::mutex mutex_;  // held for one write, so that writes never interleave
  TerminalWriter writer_;  // guarded by mutex_
};

class TerminalSession final : public AgentSession {
 public:
  // `launch_files` (may be none) stay on disk, and `sandbox_hold` (may be none) is
  // kept, until the session is released; the input is shown to `question`, which the
  // reader thread shares.
  TerminalSession(std::string session_id, TerminalWriter writer, PseudoTerminal master, std::shared_ptr<TerminalChild> child,
                  std::shared_ptr<SessionOutputBuffer> output, std::shared_ptr<const LaunchFiles> launch_files,
                  std::shared_ptr<StartupQuestionWatch> question, std::shared_ptr<const void> sandbox_hold = nullptr);

  const std::string& session_id() const override { return session_id_; }
  void kill_and_reap() override;
  std::shared_ptr<SessionInput> input() override { return input_; }
  Result<void> resize(std::uint16_t rows, std::uint16_t cols) override;
  std::shared_ptr<const RetainedOutput> output() const override { return output_; }

 private:
  // Declared in the reverse of the order of release: writer, terminal, child, buffer,
  // and the launch's files and the sandbox's hold once the agent is gone.
  std::shared_ptr<const void> sandbox_hold_;
  std::shared_ptr<const LaunchFiles> launch_files_;
  std::shared_ptr<SessionOutputBuffer> output_;
  std::shared_ptr<TerminalChild> child_;
  PseudoTerminal master_;
  std::shared_ptr<TerminalInput> input_;
  std::string session_id_;
};

// The reader thread's loop: reads blocks of at most kOutputReadBlockBytes, keeps them
// in `output`, sends each block, decoded on its own, as "session://output", and shows
// it to `question`. The end of the stream or a failed read ends an open question and
// sends "session://exit" with "process exited" once, then returns. Never touches the
// session map.
void run_session_reader(AppHandle app, std::string task_id, std::unique_ptr<ByteSource> source,
                        std::shared_ptr<SessionOutputBuffer> output, std::shared_ptr<StartupQuestionWatch> question);

}  // namespace corvanite
