#include "git/git_output_form.h"

#include <string_view>

namespace corvanite {
namespace {

// Before the subcommand: they apply to whatever it prints.
const std::vector<std::string> kGlobalWords = {"--no-pager", "-c", "core.abbrev=auto", "-c",
                                               "core.quotePath=false"};

const std::vector<std::string> kDiffWords = {"--no-color", "--no-ext-diff", "--src-prefix=a/",
                                             "--dst-prefix=b/"};

std::vector<std::string> subcommand_words(std::string_view subcommand) {
  if (subcommand == "log" || subcommand == "show") {
    std::vector<std::string> words = {"--no-show-signature"};
    words.insert(words.end(), kDiffWords.begin(), kDiffWords.end());
    return words;
  }
  if (subcommand == "diff") return kDiffWords;
  if (subcommand == "status") return {"--untracked-files=all"};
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

std::vector<std::string> with_fixed_output_form(const std::vector<std::string>& arguments) {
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
