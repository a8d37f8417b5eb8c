// Runs one child program to its end: started from an argument vector (never a
// shell line), in a session and process group of its own, with standard input
// from /dev/null unless bytes are fed, both output streams captured or streamed,
// and an optional time limit (and bound of captured output) past which the whole
// group is killed and reaped. Standard error, which the program's callers only ever
// show as the reason of a failure, is read to its end but kept only as an error text
// of a few KB (util/error_text.h), however much the child writes there.
// run_process keeps no state between calls and is safe from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite {

// Sets `name` to `value`, or removes it when `value` is none.
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;
};

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

// Receives output as it arrives, in pieces of any size. Called on the thread that
// runs the process; must not throw.
using OutputSink = std::function<void(std::string_view chunk)>;

struct ProcessSpec {
  // A path, or a bare name looked up on this process's PATH.
  std::string program{};
  // The words after the program name, each passed as it is.
  std::vector<std::string> arguments{};
  // None: the caller's working folder.
  std::optional<std::filesystem::path> working_dir{};
  // The child's environment before `environment_changes`; none inherits ours, less
  // the program's own variables (exec_words.h).
  std::optional<EnvironmentPairs> environment{};
  std::vector<EnvironmentChange> environment_changes{};
  // Bytes written to the child's standard input, which is then closed; none
  // connects standard input to /dev/null.
  std::optional<std::string> input{};
  // None: wait however long the program runs.
  std::optional<std::chrono::milliseconds> time_limit{};
  // When set, that stream goes to the sink instead of the outcome's text.
  OutputSink on_output{};
  OutputSink on_error_output{};
  // When set, the most bytes each captured stream may bring: a program that writes
  // more is killed with its group (a sink's stream is not counted).
  std::optional<std::size_t> output_limit{};
};

struct ProcessOutcome {
  std::optional<int> exit_code{};    // set when the program exited by itself
  std::optional<int> term_signal{};  // set when a signal ended it
  bool timed_out = false;            // the time limit ran out and the group was killed
  bool over_limit = false;           // a stream passed output_limit and the group was killed
  std::string output{};              // standard output, as bytes (empty when streamed)
  // Standard error as an error text: UTF-8, trimmed, cut to kErrorTextBytes with the
  // cut said (empty when streamed).
  std::string error_output{};

  bool succeeded() const { return exit_code == 0; }
};

// The program could not be run: it was not found, could not be executed, or the
// pipes for it could not be made.
struct ProcessError {
  int code = 0;         // errno
  std::string message;  // the system's text for `code`
};

std::expected<ProcessOutcome, ProcessError> run_process(const ProcessSpec& spec);

// A descriptor of the child `pid` that polls readable once it has ended (a pidfd);
// -1 where the kernel has none. The caller closes it.
int open_process_exit_fd(pid_t pid);

// Starts a program that lives on by itself (a terminal window for the user): in a
// session of its own, with standard input from /dev/null and our environment (less
// the program's own variables), in `working_dir` when given. Returns once it has started; it is never waited for
// (a detached thread only reaps it when it ends). Safe from any thread.
std::expected<void, ProcessError> start_detached(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 const std::optional<std::filesystem::path>& working_dir);

}  // namespace corvanite
