// Real git repositories for tests, made in a temporary folder: a working
// repository on "main" with one commit, and optionally a local bare repository as
// its origin. Needs a TestEnvironment (for git's identity). Setup failures throw.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite::testing {

// Runs git in `folder`; returns its trimmed output or throws with its message.
std::string git(const std::filesystem::path& folder, const std::vector<std::string>& arguments);

// `script` run with /bin/sh in `folder`, as the user's shell or an agent's would:
// its exit status, and its standard output followed by its standard error.
struct ShellRun {
  int status = -1;
  std::string output;
};
ShellRun run_shell(const std::filesystem::path& folder, const std::string& script);

// The same, expected to succeed; throws with its output otherwise.
std::string shell(const std::filesystem::path& folder, const std::string& script);

// Writes the file (creating folders) and commits it; returns the new commit's id.
std::string commit_file(const std::filesystem::path& repository, const std::string& path,
                        std::string_view content, const std::string& message);

// `git init` of `folder` on "main" with one commit of README.md.
std::filesystem::path make_repository(const std::filesystem::path& folder);

struct RepositoryWithOrigin {
  std::filesystem::path repository;
  std::filesystem::path origin;  // bare; origin's HEAD is known to the repository
};

// A repository under parent/<name> whose "origin" is the bare parent/<name>.git,
// with main pushed and refs/remotes/origin/HEAD pointing at origin/main.
RepositoryWithOrigin make_repository_with_origin(const std::filesystem::path& parent,
                                                 const std::string& name);

}  // namespace corvanite::testing
