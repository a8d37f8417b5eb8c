// A child program started by a test from an argument vector, with standard input
// from /dev/null and standard output and error written to files, so a test can
// wait for a line, signal the child and read its exit status. The child leads a
// process group of its own; the destructor kills the whole group (the child, and
// what it started and left running) and reaps a child that is still running. Not
// thread-safe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanite::testing {

class SpawnedProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    // Values replace those of the test's own environment; std::nullopt removes the variable.
    std::map<std::string, std::optional<std::string>> env;
    std::filesystem::path output_dir;  // receives stdout.txt and stderr.txt
  };

  explicit SpawnedProcess(Options options);
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;

  void signal(int signal_number) const;
  // The exit status (128 + the signal for a child killed by one), or nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  Options options_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvanite::testing
