#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/exec_words.h"

namespace corvanite {
namespace {

std::string system_text(int code) { return std::error_code(code, std::system_category()).message(); }
std::unexpected<std::string> failure(int code) { return std::unexpected(system_text(code)); }

// "NAME=VALUE" entries: ours, with the overrides set on top in order.
std::vector<std::string> environment_with(const EnvironmentPairs& overrides) {
  std::vector<std::string> entries = inherited_environment_entries();
  for (const auto& [name, value] : overrides) set_environment_entry(entries, name, value);
  return entries;
}

// The two ends of the socket pair on which the parent lets the child go on to exec:
// one byte, or none when the child is not to run anything (the parent ended, or
// refused). A socket, so that a child already gone cannot end the parent by SIGPIPE.
struct ExecGate {
  int wait_end = -1;
  int open_end = -1;
};

// Runs in the forked child, so only async-signal-safe calls: make the terminal the
// controlling terminal of a new session, wire it to the standard streams, wait at
// the gate when there is one, and exec. A failure is reported as errno through
// `report` and ends the child.
[[noreturn]] void exec_in_terminal(int subordinate, int report, ExecGate gate, const char* cwd, const char* program,
                                   char* const* argv, char* const* envp) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) ::sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const bool wired = ::setsid() >= 0 && ::ioctl(subordinate, TIOCSCTTY, 0) == 0 &&
                     ::dup2(subordinate, STDIN_FILENO) >= 0 && ::dup2(subordinate, STDOUT_FILENO) >= 0 &&
                     ::dup2(subordinate, STDERR_FILENO) >= 0 && ::chdir(cwd) == 0;
  const int wiring_error = errno;  // the wait at the gate may change errno
  if (gate.wait_end >= 0) {
    ::close(gate.open_end);  // else the parent's end would never read as closed
    char go = 0;
    ssize_t got;
    while ((got = ::read(gate.wait_end, &go, 1)) < 0 && errno == EINTR) {}
    if (got != 1) ::_exit(127);
  }
  if (wired) ::execve(program, argv, envp);
  const int code = wired ? errno : wiring_error;
  [[maybe_unused]] const auto written = ::write(report, &code, sizeof code);
  ::_exit(127);
}

// Waits until the descriptor is ready for `events` (or hung up); false when the
// time (-1: none) ran out first.
std::expected<bool, std::string> wait_ready(int fd, short events, int timeout_ms) {
  pollfd entry{.fd = fd, .events = events, .revents = 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeout_ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return failure(errno);
  }
}

}  // namespace

OwnedFd::OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<std::size_t, std::string> TerminalReader::read(std::span<char> buffer) {
  for (;;) {
    if (child_ended_) {
      // Only what the terminal still holds: past that, or at the bound, the end.
      if (read_after_end_ >= kOutputAfterEndBytes) return 0;
      buffer = buffer.first(std::min(buffer.size(), kOutputAfterEndBytes - read_after_end_));
    }
    const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n > 0 && child_ended_) read_after_end_ += static_cast<std::size_t>(n);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (child_ended_ && (errno == EAGAIN || errno == EIO)) return 0;
    if (errno == EIO && child_) {
      // Every program let go of the terminal: the child, about to end (or one that
      // lives on without it), is given a moment, then ended with its group and reaped.
      if (const int exit_fd = child_->exit_fd(); exit_fd >= 0) {
        const auto ended = wait_ready(exit_fd, POLLIN, static_cast<int>(kChildGraceAfterClose.count()));
        if (!ended) return std::unexpected(ended.error());
      }
      child_->end_group_and_reap();
      child_ended_ = true;
      return 0;
    }
    if (errno != EAGAIN) return failure(errno);
    const int exit_fd = child_ ? child_->exit_fd() : -1;
    pollfd watched[2] = {{.fd = fd_.get(), .events = POLLIN, .revents = 0},
                         {.fd = exit_fd, .events = POLLIN, .revents = 0}};
    if (::poll(watched, exit_fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return failure(errno);
    if (exit_fd >= 0 && watched[1].revents != 0) {
      child_->end_group_and_reap();
      child_ended_ = true;
    }
  }
}

std::expected<void, TerminalWriteFailure> TerminalWriter::write_all(std::string_view bytes,
                                                                    std::chrono::milliseconds patience) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + patience;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
    if (n >= 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(TerminalWriteFailure{system_text(errno), false, written});
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    auto ready = left.count() > 0 ? wait_ready(fd_.get(), POLLOUT, static_cast<int>(left.count()))
                                  : std::expected<bool, std::string>(false);
    if (!ready) return std::unexpected(TerminalWriteFailure{ready.error(), false, written});
    if (!*ready) {
      return std::unexpected(TerminalWriteFailure{
          "the terminal took no input for " + std::to_string(patience.count()) + " ms", true, written});
    }
  }
  return {};
}

TerminalChild::TerminalChild(pid_t pid) : started_pid_(pid), pid_(pid), pidfd_(open_process_exit_fd(pid)) {}

TerminalChild::~TerminalChild() {
  if (pid_ < 0) return;
  if (::waitpid(pid_, nullptr, WNOHANG) != 0) return;  // reaped now, or not ours to reap
  std::thread([pid = pid_] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }).detach();
}

std::expected<void, std::string> TerminalChild::kill() {
  const std::lock_guard hold(mutex_);
  if (pid_ < 0) return std::unexpected(system_text(ESRCH));
  // The child leads its own group, so -pid reaches whatever it started as well.
  const bool group = ::kill(-pid_, SIGKILL) == 0;
  const int group_error = errno;
  const bool leader = ::kill(pid_, SIGKILL) == 0;
  if (!group && !leader) return failure(group_error);
  return {};
}

std::expected<void, std::string> TerminalChild::wait() {
  const std::lock_guard hold(mutex_);
  if (pid_ < 0) return {};  // reaped already
  while (::waitpid(pid_, nullptr, 0) < 0) {
    if (errno != EINTR) return failure(errno);
  }
  pid_ = -1;
  return {};
}

void TerminalChild::end_group_and_reap() {
  const std::lock_guard hold(mutex_);
  if (pid_ < 0) return;
  ::kill(-pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
  pid_ = -1;
}

std::expected<PseudoTerminal, std::string> PseudoTerminal::open(TerminalSize size) {
  OwnedFd controlling(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (controlling.get() < 0) return failure(errno);
  // The flag belongs to the open terminal, so the reader and the writer, copies of
  // this descriptor, share it.
  if (::fcntl(controlling.get(), F_SETFL, ::fcntl(controlling.get(), F_GETFL) | O_NONBLOCK) != 0) {
    return failure(errno);
  }
  if (::grantpt(controlling.get()) != 0 || ::unlockpt(controlling.get()) != 0) return failure(errno);
  char name[128];
  if (const int code = ::ptsname_r(controlling.get(), name, sizeof name); code != 0) return failure(code);
  OwnedFd subordinate(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (subordinate.get() < 0) return failure(errno);
  PseudoTerminal terminal(std::move(controlling), std::move(subordinate));
  if (auto resized = terminal.resize(size); !resized) return std::unexpected(resized.error());
  return terminal;
}

std::expected<std::shared_ptr<TerminalChild>, std::string> PseudoTerminal::spawn(const TerminalCommand& command,
                                                                                  const BeforeExec& before_exec) {
  if (subordinate_.get() < 0) return failure(EBADF);
  // Everything the child needs is built before the fork.
  std::vector<std::string> argv_words{command.program};
  argv_words.insert(argv_words.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> env_words = environment_with(command.environment_overrides);
  std::vector<char*> argv = null_terminated(argv_words);
  std::vector<char*> envp = null_terminated(env_words);
  const std::string cwd = command.working_dir.empty() ? std::string(".") : command.working_dir.string();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return failure(errno);
  OwnedFd report_read(report[0]);
  OwnedFd report_write(report[1]);
  OwnedFd gate_wait;
  OwnedFd gate_open;
  if (before_exec) {
    int gate[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) return failure(errno);
    gate_wait = OwnedFd(gate[0]);
    gate_open = OwnedFd(gate[1]);
  }

  const pid_t pid = ::fork();
  if (pid < 0) return failure(errno);
  if (pid == 0) {
    exec_in_terminal(subordinate_.get(), report_write.get(), {gate_wait.get(), gate_open.get()}, cwd.c_str(),
                     command.program.c_str(), argv.data(), envp.data());
  }
  report_write.reset();
  auto child = std::make_shared<TerminalChild>(pid);
  if (before_exec) {
    gate_wait.reset();
    if (auto heard = before_exec(pid); !heard) {
      (void)child->kill();
      (void)child->wait();
      return std::unexpected(heard.error());
    }
    const char go = 1;
    while (::send(gate_open.get(), &go, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {}
    gate_open.reset();
  }
  int code = 0;
  ssize_t n;
  while ((n = ::read(report_read.get(), &code, sizeof code)) < 0 && errno == EINTR) {}
  if (n == static_cast<ssize_t>(sizeof code)) {
    (void)child->wait();
    return failure(code);
  }
  return child;
}

std::expected<TerminalReader, std::string> PseudoTerminal::clone_reader(std::shared_ptr<TerminalChild> child) const {
  const int fd = ::fcntl(controlling_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failure(errno);
  return TerminalReader(OwnedFd(fd), std::move(child));
}

std::expected<TerminalWriter, std::string> PseudoTerminal::take_writer() const {
  const int fd = ::fcntl(controlling_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failure(errno);
  return TerminalWriter(OwnedFd(fd));
}

std::expected<void, std::string> PseudoTerminal::resize(TerminalSize size) const {
  struct winsize window {};
  window.ws_row = size.rows;
  window.ws_col = size.cols;
  if (::ioctl(controlling_.get(), TIOCSWINSZ, &window) != 0) return failure(errno);
  return {};
}

std::expected<TerminalSize, std::string> PseudoTerminal::size() const {
  struct winsize window {};
  if (::ioctl(controlling_.get(), TIOCGWINSZ, &window) != 0) return failure(errno);
  return TerminalSize{window.ws_row, window.ws_col};
}

}  // namespace corvanite
