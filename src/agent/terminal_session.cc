#include "agent/terminal_session.h"

#include <array>
#include <utility>

#include "model/reason_texts.h"
#include "model/page_events.h"
#include "util/utf8.h"

namespace corvanite {

void SessionOutputBuffer::append(std::string_view bytes) {
  std::lock_guard hold(mutex_);
  bytes_.append(bytes);
  // erase moves the kept bytes to the front within the existing storage.
  if (bytes_.size() > kRetainedOutputBytes) bytes_.erase(0, bytes_.size() - kRetainedOutputBytes);
}

std::string SessionOutputBuffer::text() const {
  std::lock_guard hold(mutex_);
  return sanitize_utf8(bytes_);
}

TerminalSession::TerminalSession(std::string session_id, TerminalWriter writer, PseudoTerminal master,
                                 std::shared_ptr<TerminalChild> child, std::shared_ptr<SessionOutputBuffer> output,
                                 std::shared_ptr<const LaunchFiles> launch_files,
                                 std::shared_ptr<StartupQuestionWatch> question,
                                 std::shared_ptr<const void> sandbox_hold)
    : sandbox_hold_(std::move(sandbox_hold)),
      launch_files_(std::move(launch_files)),
      output_(std::move(output)),
      child_(std::move(child)),
      master_(std::move(master)),
      input_(std::make_shared<TerminalInput>(std::move(writer), std::move(question))),
      session_id_(std::move(session_id)) {}

void TerminalSession::kill_and_reap() {
  (void)child_->kill();  // fails only once the child has been reaped
  (void)child_->wait();
}

Result<void> TerminalInput::write(std::string_view data) {
  std::lock_guard hold(mutex_);
  // Noted before it is typed: the agent may take an answer and the reader see what
  // it draws next before the write returns, and an answer noted after that would
  // wait for output that may never come.
  question_->see_input(data);
  auto written = writer_.write_all(data, kInputPatience);
  if (written) return {};
  const TerminalWriteFailure& failure = written.error();
  if (!failure.timed_out) return std::unexpected(Error::io(failure.message));
  return std::unexpected(Error::other(
      "the agent is not reading its input: its terminal took nothing for " + std::to_string(kInputPatience.count()) +
      " ms, so " + std::to_string(data.size() - failure.written) + " of " + std::to_string(data.size()) +
      " bytes were not typed"));
}

Result<void> TerminalSession::resize(std::uint16_t rows, std::uint16_t cols) {
  if (auto resized = master_.resize({rows, cols}); !resized) {
    return std::unexpected(Error::other("resize failed: " + resized.error()));
  }
  return {};
}

void run_session_reader(AppHandle app, std::string task_id, std::unique_ptr<ByteSource> source,
                        std::shared_ptr<SessionOutputBuffer> output, std::shared_ptr<StartupQuestionWatch> question) {
  std::array<char, kOutputReadBlockBytes> block;
  for (;;) {
    const auto read = source->read(block);
    if (!read || *read == 0) break;  // a failed read counts as the end of the output
    const std::string_view bytes(block.data(), *read);
    output->append(bytes);
    emit_session_output(app, task_id, sanitize_utf8(bytes));
    question->see_output(bytes);
  }
  question->finish();
  emit_session_exit(app, task_id, kProcessExitedStopReason);
}

}  // namespace corvanite
