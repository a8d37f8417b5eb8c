#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/exec_words.h"
#include "util/error_text.h"

namespace corvanite {
namespace {

ProcessError error_from_errno(int code) {
  return {code, std::error_code(code, std::system_category()).message()};
}

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
};

// A close-on-exec descriptor numbered 3 or above, so that it can never be one of
// the child's standard streams by accident (when ours were closed).
std::expected<Fd, ProcessError> above_standard_streams(int fd) {
  if (fd > STDERR_FILENO) return Fd(fd);
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int saved = errno;
  ::close(fd);
  if (moved < 0) return std::unexpected(error_from_errno(saved));
  return Fd(moved);
}

std::expected<Pipe, ProcessError> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(error_from_errno(errno));
  auto read_end = above_standard_streams(fds[0]);
  auto write_end = above_standard_streams(fds[1]);
  if (!read_end) return std::unexpected(read_end.error());
  if (!write_end) return std::unexpected(write_end.error());
  return Pipe{std::move(*read_end), std::move(*write_end)};
}

void set_non_blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// "NAME=VALUE" entries: the base environment with the changes applied in order.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
  std::vector<std::string> entries;
  if (spec.environment) {
    for (const auto& [name, value] : *spec.environment) entries.push_back(name + "=" + value);
  } else {
    entries = inherited_environment_entries();
  }
  for (const auto& change : spec.environment_changes) set_environment_entry(entries, change.name, change.value);
  return entries;
}

// The started child. Until it has been reaped, destruction kills its whole
// process group and reaps it, so that no path out of run_process (an early
// return, an exception from a sink) leaves a running child or a zombie.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid), pidfd_(open_process_exit_fd(pid)) {}
  ~Child() {
    if (!reaped_) kill_group_and_reap();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Readable once the child has ended; -1 when the kernel offers no pidfd.
  int pidfd() const { return pidfd_.get(); }
  bool reaped() const { return reaped_; }
  // The wait status; none when someone else reaped the child (SIGCHLD ignored).
  std::optional<int> status() const { return status_; }

  // Reaps the child if it has ended; true when it has been reaped.
  bool try_reap() {
    if (!reaped_) wait(WNOHANG);
    return reaped_;
  }

  void kill_group_and_reap() {
    // The child leads its own session and group, so -pid reaches whatever it started.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    wait(0);
  }

 private:
  void wait(int options) {
    int status = 0;
    pid_t r;
    do r = waitpid(pid_, &status, options);
    while (r < 0 && errno == EINTR);
    if (r == pid_) {
      status_ = status;
      reaped_ = true;
    } else if (r < 0) {
      reaped_ = true;  // ECHILD: nothing left to reap
    }
  }

  pid_t pid_;
  Fd pidfd_;
  bool reaped_ = false;
  std::optional<int> status_;
};

// Writes to a pipe whose reader may be gone without letting SIGPIPE end us:
// the signal is blocked on this thread for the write, and one it raised is taken
// back before it is unblocked. Returns write()'s result, with errno.
ssize_t write_without_sigpipe(int fd, std::string_view data) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  ssize_t written;
  do written = ::write(fd, data.data(), data.size());
  while (written < 0 && errno == EINTR);
  const int saved = errno;

  if (written < 0 && saved == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return written;
}

// One output stream of the child: read until end of file, into a sink or a text (up
// to `limit` bytes: what would pass it closes the stream and marks it over).
struct OutputStream {
  Fd fd;
  const OutputSink* sink;
  std::string* text;
  std::optional<std::size_t> limit;
  bool over_limit = false;

  // Reads what is available now; closes the stream at end of file or on error.
  void drain() {
    char buffer[65536];
    while (fd.is_open()) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        if (*sink) {
          (*sink)(chunk);
        } else if (limit && text->size() + chunk.size() > *limit) {
          over_limit = true;
          fd.reset();
        } else {
          text->append(chunk);
        }
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        fd.reset();
      }
    }
  }
};

// Feeds the bytes to the child's standard input, then closes it.
struct InputStream {
  Fd fd;
  std::string_view remaining;

  void feed() {
    while (fd.is_open() && !remaining.empty()) {
      const ssize_t n = write_without_sigpipe(fd.get(), remaining.substr(0, 65536));
      if (n > 0) {
        remaining.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        fd.reset();  // the child closed its end: what it did not read is dropped
      }
    }
    fd.reset();
  }
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// A session of its own and default signal handling, whatever ours is: the child
// has no controlling terminal to take over, and leads a process group.
void detach_from_us(posix_spawnattr_t* attributes) {
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(attributes, &no_signals);
  posix_spawnattr_setsigdefault(attributes, &all_signals);
  posix_spawnattr_setflags(attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// The program name followed by its arguments.
std::vector<std::string> argument_vector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

void fill_outcome_status(std::optional<int> status, ProcessOutcome& outcome) {
  if (!status) return;
  if (WIFEXITED(*status)) outcome.exit_code = WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) outcome.term_signal = WTERMSIG(*status);
}

}  // namespace

// Called directly: not every C library declares a wrapper for it.
int open_process_exit_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::expected<ProcessOutcome, ProcessError> run_process(const ProcessSpec& spec) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());
  std::optional<Pipe> in_pipe;
  if (spec.input) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    in_pipe = std::move(*made);
  }

  SpawnSetup setup;
  auto* actions = setup.actions();
  if (in_pipe) {
    posix_spawn_file_actions_adddup2(actions, in_pipe->read_end.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(actions, out_pipe->write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions, err_pipe->write_end.get(), STDERR_FILENO);
  // Nothing of ours beyond the three streams reaches the child, whether or not
  // whoever opened it asked for close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
  if (spec.working_dir) {
    posix_spawn_file_actions_addchdir_np(actions, spec.working_dir->c_str());
  }

  // The group it leads can be killed as a whole.
  auto* attributes = setup.attributes();
  detach_from_us(attributes);

  std::vector<std::string> argv_words = argument_vector(spec.program, spec.arguments);
  std::vector<std::string> env_words = child_environment(spec);
  std::vector<char*> argv = null_terminated(argv_words);
  std::vector<char*> envp = null_terminated(env_words);

  pid_t pid = -1;
  const int spawn_error =
      posix_spawnp(&pid, spec.program.c_str(), actions, attributes, argv.data(), envp.data());
  if (spawn_error != 0) return std::unexpected(error_from_errno(spawn_error));
  Child child(pid);

  // The child holds its own copies of these ends now.
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();
  ProcessOutcome outcome;
  OutputStream out{std::move(out_pipe->read_end), &spec.on_output, &outcome.output, spec.output_limit};
  // Standard error is drained, so that the child never waits on a full pipe, and
  // only an error text of it is kept; output_limit bounds how much is read.
  ErrorTextIntake error_text;
  std::size_t error_bytes = 0;
  const OutputSink keep_error_text = [&](std::string_view chunk) {
    error_bytes += chunk.size();
    error_text.add(chunk);
  };
  const auto over_limit = [&] { return out.over_limit || (spec.output_limit && error_bytes > *spec.output_limit); };
  OutputStream err{std::move(err_pipe->read_end), spec.on_error_output ? &spec.on_error_output : &keep_error_text,
                   nullptr, std::nullopt};
  InputStream in;
  set_non_blocking(out.fd.get());
  set_non_blocking(err.fd.get());
  if (in_pipe) {
    in_pipe->read_end.reset();
    in.fd = std::move(in_pipe->write_end);
    in.remaining = *spec.input;
    set_non_blocking(in.fd.get());
    in.feed();
  }

  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      spec.time_limit ? std::optional(Clock::now() + *spec.time_limit) : std::nullopt;

  while (!child.reaped()) {
    const bool pipes_open = out.fd.is_open() || err.fd.is_open();
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        child.kill_group_and_reap();
        outcome.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
    }

    if (child.pidfd() < 0 && !pipes_open) {
      // No pidfd to wait on (an old kernel): both streams have ended, so the
      // child is about to end too; look again shortly.
      if (!child.try_reap()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }

    pollfd polled[4];
    nfds_t count = 0;
    const auto watch = [&](int fd, short events) {
      if (fd >= 0) polled[count++] = {fd, events, 0};
    };
    watch(out.fd.get(), POLLIN);
    watch(err.fd.get(), POLLIN);
    watch(in.fd.get(), POLLOUT);
    watch(child.pidfd(), POLLIN);
    const int ready = poll(polled, count, wait_ms);
    if (ready < 0 && errno != EINTR) {
      const ProcessError error = error_from_errno(errno);
      child.kill_group_and_reap();
      return std::unexpected(error);
    }

    out.drain();
    err.drain();
    if (over_limit()) {
      child.kill_group_and_reap();
      outcome.over_limit = true;
      break;
    }
    in.feed();
    if (child.pidfd() >= 0 && child.try_reap()) {
      // What the child wrote before it ended is in the pipes already; anything a
      // program it left running writes later is not its output.
      out.drain();
      err.drain();
    }
  }

  fill_outcome_status(child.status(), outcome);
  if (!spec.on_error_output) outcome.error_output = error_text.text();
  if (over_limit()) outcome.over_limit = true;
  if (outcome.timed_out || outcome.over_limit) outcome.exit_code.reset();
  return outcome;
}

std::expected<void, ProcessError> start_detached(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 const std::optional<std::filesystem::path>& working_dir) {
  SpawnSetup setup;
  auto* actions = setup.actions();
  posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
  if (working_dir) posix_spawn_file_actions_addchdir_np(actions, working_dir->c_str());
  detach_from_us(setup.attributes());

  std::vector<std::string> argv_words = argument_vector(program, arguments);
  std::vector<char*> argv = null_terminated(argv_words);
  std::vector<std::string> env_words = inherited_environment_entries();
  std::vector<char*> envp = null_terminated(env_words);
  pid_t pid = -1;
  const int spawn_error = posix_spawnp(&pid, program.c_str(), actions, setup.attributes(), argv.data(), envp.data());
  if (spawn_error != 0) return std::unexpected(error_from_errno(spawn_error));
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a reaper the ended program stays a zombie until we exit; it still runs.
  }
  return {};
}

}  // namespace corvanite
