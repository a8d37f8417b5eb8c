#include "git/git_command_form.h"

#include <string_view>

namespace corvanite {
namespace {

constexpr GitSetting kNestedRepositorySettings[] = {
    // With these on, push runs `git rev-list` (and `git push`) inside each nested
    // repository that a pushed gitlink names, and checkouts update them.
    {"submodule.recurse", "false"},
    {"push.recurseSubmodules", "no"},
    // "diff" runs `git diff` inside the nested repository for every changed gitlink
    // that diff, log -p and show print; "log" is read in-process, "short" is the commit ids.
    {"diff.submodule", "short"},
    // Long status runs `git submodule summary`, which runs git in each nested repository.
    {"status.submoduleSummary", "false"},
};

// Before the subcommand: they apply to whatever it prints or starts. git hands "-c"
// settings on to every git it starts itself, so a nested repository's own
// configuration cannot turn these back on either.
const std::vector<std::string> kGlobalWords = [] {
  std::vector<std::string> words = {"--no-pager", "-c", "core.abbrev=auto", "-c", "core.quotePath=false",
                                    "-c", "core.fsmonitor=false"};
  for (const GitSetting& setting : kNestedRepositorySettings) {
    words.emplace_back("-c");
    words.push_back(std::string(setting.name) + "=" + std::string(setting.value));
  }
  return words;
}();

const std::vector<std::string> kDiffWords = {"--no-color", "--no-ext-diff", "--src-prefix=a/",
                                             "--dst-prefix=b/"};

// Without it, status and diff run `git status` inside every nested repository that
// a gitlink names to tell whether its files changed; the command line also
// overrides any "ignore" setting of the agent's .gitmodules.
constexpr std::string_view kGitlinkByCommitOnly = "--ignore-submodules=dirty";

std::vector<std::string> subcommand_words(std::string_view subcommand) {
  if (subcommand == "log" || subcommand == "show") {
    std::vector<std::string> words = {"--no-show-signature"};
    words.insert(words.end(), kDiffWords.begin(), kDiffWords.end());
    return words;
  }
  if (subcommand == "diff") {
    std::vector<std::string> words = kDiffWords;
    words.emplace_back(kGitlinkByCommitOnly);
    return words;
  }
  if (subcommand == "status") return {"--untracked-files=all", std::string(kGitlinkByCommitOnly)};
  return {};
}

// Where the subcommand stands: after the global options the callers use, which are
// "-c name=value" pairs and single words that begin with "-".
std::size_t subcommand_index(const std::vector<std::string>& arguments) {
  std::size_t at = 0;
  while (at < arguments.size() && arguments[at].starts_with('-')) at += arguments[at] == "-c" ? 2 : 1;
  return at;
}

}  // namespace

std::span<const GitSetting> nested_repository_settings() { return kNestedRepositorySettings; }

std::vector<std::string> with_fixed_form(const std::vector<std::string>& arguments) {
  std::vector<std::string> fixed = kGlobalWords;
  const std::size_t at = subcommand_index(arguments);
  if (at >= arguments.size()) {
    fixed.insert(fixed.end(), arguments.begin(), arguments.end());
    return fixed;
  }
  fixed.insert(fixed.end(), arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(at + 1));
  const std::vector<std::string> words = subcommand_words(arguments[at]);
  fixed.insert(fixed.end(), words.begin(), words.end());
  fixed.insert(fixed.end(), arguments.begin() + static_cast<std::ptrdiff_t>(at + 1), arguments.end());
  return fixed;
}

}  // namespace corvanite
