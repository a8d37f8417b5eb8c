/*
 * Starts a child with a merged environment and its output in files, and tracks it through pid_ and
 * reaped_. pid_ is set only if the spawn succeeded. out and err reread the whole file on each
 * call, so a test can poll them while the child runs. Once wait has collected the exit status,
 * reaped_ keeps signal from reaching a pid that the system may have given to another process.
 */
#include "support/spawned_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/eventually.h"

extern char** environ;

namespace corvanite::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Turns a waitpid status into one number as shells do: exit(3) gives 3, and death by SIGKILL (9)
// gives 128 + 9 = 137.
int status_of(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

SpawnedProcess::SpawnedProcess(Options options) : options_(std::move(options)) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Splits at the first '=' because values may contain more: "A=b=c" is A with the value "b=c".
    const auto equals = text.find('=');
    if (equals != std::string_view::npos) env[std::string(text.substr(0, equals))] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options_.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> env_lines;
  for (const auto& [name, value] : env) env_lines.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once env_lines is complete, since growing the vector moves its strings
  // and would leave them dangling.
  for (auto& line : env_lines) envp.push_back(line.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& arg : options_.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string out_path = (options_.output_dir / "stdout.txt").string();
  const std::string err_path = (options_.output_dir / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The leader of a process group of its own, so that what it starts ends with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // 0 makes the group id equal to the child's pid, which the destructor relies on when it kills
  // -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

SpawnedProcess::~SpawnedProcess() {
  // With pid_ still at -1, -pid_ would be 1 and the signal would go to process 1.
  if (pid_ <= 0) return;
  // The whole group: the child and whatever it left running, also after its own end.
  kill(-pid_, SIGKILL);
  if (!reaped_) waitpid(pid_, nullptr, 0);
}

std::string SpawnedProcess::out() const { return read_file(options_.output_dir / "stdout.txt"); }
std::string SpawnedProcess::err() const { return read_file(options_.output_dir / "stderr.txt"); }

void SpawnedProcess::signal(int signal_number) const {
  if (pid_ > 0 && !reaped_) kill(pid_, signal_number);
}

std::optional<int> SpawnedProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  // WNOHANG returns at once while the child runs, so the timeout can take effect.
  const bool ended = eventually([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; }, timeout);
  if (!ended) return std::nullopt;
  reaped_ = true;
  return status_of(raw);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvanite-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place. If it fails, path_ stays empty and the
  // destructor removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvanite::testing
