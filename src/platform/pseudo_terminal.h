// A program run in a pseudo-terminal of its own: the terminal's controlling end
// (resize), a writer and a reader on it, and the child, which leads a session and
// process group of its own with the terminal as its controlling terminal. Each
// object belongs to one owner at a time; the reader may be used on another thread
// than the rest. Errors carry the system's text.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace corvanite {

struct TerminalSize {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
};

// What to start in the terminal. The environment is this process's own, less the
// program's own variables (exec_words.h), with `environment_overrides` set on top,
// in order.
struct TerminalCommand {
  std::string program;  // a path
  std::vector<std::string> arguments;
  std::filesystem::path working_dir;
  EnvironmentPairs environment_overrides;
};

// Owns one descriptor, closed on destruction.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept;
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

// Where a blocking stream of bytes comes from; the terminal reader is one.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to buffer.size() bytes; 0 at the end of the stream.
  virtual std::expected<std::size_t, std::string> read(std::span<char> buffer) = 0;
};

class TerminalChild;

class TerminalReader final : public ByteSource {
 public:
  // With `child`, the stream ends when the child does, not when the last program
  // holding the terminal lets go of it: a program the child left running (a helper
  // of the sandbox runtime, say) would hold it for as long as it runs.
  explicit TerminalReader(OwnedFd fd, std::shared_ptr<TerminalChild> child = nullptr)
      : fd_(std::move(fd)), child_(std::move(child)) {}
  // Blocks until there is output. Once the child has ended, what is left of its
  // process group is killed, the child reaped, and what the terminal still holds
  // read (at most kOutputAfterEndBytes): then the end, 0. When every program lets go
  // of the terminal first, the child is given kChildGraceAfterClose to end, then
  // ended the same way. Without a child, the terminal's other end closing reads as
  // an error (EIO) here.
  std::expected<std::size_t, std::string> read(std::span<char> buffer) override;

  // More than a terminal buffers: output after the child's end past this is not its.
  static constexpr std::size_t kOutputAfterEndBytes = 1 << 20;
  // Long enough for a program whose terminal closed as its own child ended (the
  // runtime's `npm exec`, say) to finish, short of what a user waits for.
  static constexpr std::chrono::milliseconds kChildGraceAfterClose{500};

 private:
  OwnedFd fd_;
  std::shared_ptr<TerminalChild> child_;
  bool child_ended_ = false;
  std::size_t read_after_end_ = 0;
};

// Why a write to the terminal did not take every byte.
struct TerminalWriteFailure {
  std::string message;     // the system's text, or the time-out's
  bool timed_out = false;  // the terminal stayed full: its program does not read
  std::size_t written = 0;  // the bytes it took before that
};

class TerminalWriter {
 public:
  explicit TerminalWriter(OwnedFd fd) : fd_(std::move(fd)) {}
  // Writes every byte, in order, waiting at most `patience` in all for the terminal
  // to take them; the terminal has no user-space buffer, so nothing to flush.
  std::expected<void, TerminalWriteFailure> write_all(std::string_view bytes, std::chrono::milliseconds patience);

 private:
  OwnedFd fd_;
};

// A started child, which leads a session and process group of its own; shared by
// the session that owns it and the reader of its terminal, and safe from any thread.
// Releasing the last handle while the child runs does not kill it: it is reaped in
// the background once it ends, so it never lingers as a zombie.
class TerminalChild {
 public:
  explicit TerminalChild(pid_t pid);
  TerminalChild(const TerminalChild&) = delete;
  TerminalChild& operator=(const TerminalChild&) = delete;
  ~TerminalChild();

  // The child's id, also once it has been reaped.
  pid_t pid() const { return started_pid_; }
  // Kills the child's whole process group; fails once the child has been reaped.
  std::expected<void, std::string> kill();
  // Waits until the child has ended and reaps it.
  std::expected<void, std::string> wait();
  // Readable once the child has ended; -1 where the kernel offers no pidfd.
  int exit_fd() const { return pidfd_.get(); }
  // Once the child has ended: kills what is left of its process group (while the
  // unreaped child keeps the group's id from being reused) and reaps the child.
  void end_group_and_reap();

 private:
  const pid_t started_pid_;
  mutable std::mutex mutex_;
  pid_t pid_ = -1;  // -1 once reaped; guarded by mutex_
  OwnedFd pidfd_;
};

class PseudoTerminal {
 public:
  // A new terminal of that size (pixel sizes 0), both ends open. Its controlling end
  // does not block: the reader waits for output in poll, the writer gives up in time.
  static std::expected<PseudoTerminal, std::string> open(TerminalSize size);

  // Starts the command with the subordinate end as its standard streams and
  // controlling terminal. Fails when the program cannot be executed.
  // `before_exec`, when given, hears the child's id while the child waits, already
  // leading its session, before it runs anything of the command: when it fails, the
  // child is killed and reaped and the spawn fails with its text. A child whose
  // parent ends during that wait ends too, having run nothing.
  using BeforeExec = std::function<std::expected<void, std::string>(pid_t child)>;
  std::expected<std::shared_ptr<TerminalChild>, std::string> spawn(const TerminalCommand& command,
                                                                    const BeforeExec& before_exec = {});
  // Closes this process's copy of the subordinate end; only the child keeps it.
  void release_subordinate() { subordinate_.reset(); }

  // A reader whose stream ends with `child` (see TerminalReader).
  std::expected<TerminalReader, std::string> clone_reader(std::shared_ptr<TerminalChild> child = nullptr) const;
  std::expected<TerminalWriter, std::string> take_writer() const;
  std::expected<void, std::string> resize(TerminalSize size) const;
  std::expected<TerminalSize, std::string> size() const;

 private:
  PseudoTerminal(OwnedFd controlling, OwnedFd subordinate)
      : controlling_(std::move(controlling)), subordinate_(std::move(subordinate)) {}
  OwnedFd controlling_;
  OwnedFd subordinate_;
};

}  // namespace corvanite
