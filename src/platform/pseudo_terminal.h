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

class TerminalReader final : public ByteSource {
 public:
  explicit TerminalReader(OwnedFd fd) : fd_(std::move(fd)) {}
  // Blocks until there is output. The child's end of the terminal closing reads as
  // an error (EIO) here.
  std::expected<std::size_t, std::string> read(std::span<char> buffer) override;

 private:
  OwnedFd fd_;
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

// A started child. Releasing a handle that has not reaped its child does not kill
// it: the child is reaped in the background once it ends, so it never lingers as
// a zombie.
class TerminalChild {
 public:
  explicit TerminalChild(pid_t pid) : pid_(pid) {}
  TerminalChild(TerminalChild&& other) noexcept;
  TerminalChild& operator=(TerminalChild&&) = delete;
  ~TerminalChild();

  pid_t pid() const { return pid_; }
  // Kills the child's whole process group.
  std::expected<void, std::string> kill();
  // Waits until the child has ended and reaps it.
  std::expected<void, std::string> wait();

 private:
  pid_t pid_ = -1;  // -1 once reaped or moved from
};

class PseudoTerminal {
 public:
  // A new terminal of that size (pixel sizes 0), both ends open. Its controlling end
  // does not block: the reader waits for output in poll, the writer gives up in time.
  static std::expected<PseudoTerminal, std::string> open(TerminalSize size);

  // Starts the command with the subordinate end as its standard streams and
  // controlling terminal. Fails when the program cannot be executed.
  std::expected<TerminalChild, std::string> spawn(const TerminalCommand& command);
  // Closes this process's copy of the subordinate end; only the child keeps it.
  void release_subordinate() { subordinate_.reset(); }

  std::expected<TerminalReader, std::string> clone_reader() const;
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
