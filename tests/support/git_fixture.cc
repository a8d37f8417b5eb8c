/*
 * Builds repositories by running the real git: the helpers go through git(), which throws at the
 * first command that fails, so setup does not go on from a half-made repository. The larger
 * fixtures rest on the smaller ones, down to commit_file. Scripts go through run_shell instead,
 * which reports the exit status and leaves it to shell() or the caller to judge.
 */
#include "support/git_fixture.h"

#include <stdexcept>

#include "git/git_command_form.h"
#include "git/git_runner.h"
#include "platform/process.h"
#include "util/text.h"
#include "util/utf8.h"
#include "support/temp_folder.h"

namespace corvanite::testing {

namespace fs = std::filesystem;

std::string git(const fs::path& folder, const std::vector<std::string>& arguments) {
  // As the user or the agent would run it, wherever the folder is (a task worktree
  // too), in the program's fixed form so that what it prints reads the same.
  ProcessSpec spec{.program = "git", .arguments = {"-C", folder.string()}};
  const std::vector<std::string> fixed = with_fixed_form(arguments);
  spec.arguments.insert(spec.arguments.end(), fixed.begin(), fixed.end());
  // Makes git fail instead of waiting for credentials at a terminal, which would hang the test.
  spec.environment_changes = {{"GIT_TERMINAL_PROMPT", "0"}};
  auto outcome = run_process(spec);
  if (!outcome) throw std::runtime_error(outcome.error().message);
  if (!outcome->succeeded()) {
    throw std::runtime_error("git failed: " + std::string(trim_white_space(sanitize_utf8(outcome->error_output))));
  }
  // Trimming removes the final newline, so commit_file can return the output of rev-parse as a
  // bare id.
  return std::string(trim_white_space(sanitize_utf8(outcome->output)));
}

ShellRun run_shell(const fs::path& folder, const std::string& script) {
  auto outcome = run_process({.program = "/bin/sh", .arguments = {"-c", script}, .working_dir = folder});
  if (!outcome) throw std::runtime_error(outcome.error().message);
  // Without an exit code the status is -1, which shell() treats as a failure like any other status
  // but 0.
  return {outcome->exit_code.value_or(-1), outcome->output + outcome->error_output};
}

std::string shell(const fs::path& folder, const std::string& script) {
  ShellRun run = run_shell(folder, script);
  if (run.status != 0) throw std::runtime_error("shell failed: " + script + "\n" + run.output);
  return std::move(run.output);
}

std::string commit_file(const fs::path& repository, const std::string& path,
                        std::string_view content, const std::string& message) {
  write_file(repository / path, content);
  // The "--" keeps a path that begins with a dash from being read as an option.
  git(repository, {"add", "--", path});
  git(repository, {"commit", "--quiet", "-m", message});
  return git(repository, {"rev-parse", "HEAD"});
}

fs::path make_repository(const fs::path& folder) {
  fs::create_directories(folder);
  git(folder, {"init", "--quiet", "--initial-branch=main"});
  commit_file(folder, "README.md", "hello\n", "initial commit");
  return folder;
}

RepositoryWithOrigin make_repository_with_origin(const fs::path& parent, const std::string& name) {
  // With the name "app", the working repository is parent/app and the origin parent/app.git.
  RepositoryWithOrigin made{parent / name, parent / (name + ".git")};
  fs::create_directories(made.origin);
  git(made.origin, {"init", "--quiet", "--bare", "--initial-branch=main"});
  make_repository(made.repository);
  git(made.repository, {"remote", "add", "origin", made.origin.string()});
  // Needs the commit from make_repository, as main does not exist before it. The push also creates
  // refs/remotes/origin/main, which set-head requires.
  git(made.repository, {"push", "--quiet", "-u", "origin", "main"});
  git(made.repository, {"remote", "set-head", "origin", "main"});
  return made;
}

}  // namespace corvanite::testing
