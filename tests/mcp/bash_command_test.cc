// Reading an agent's Bash command line into the words the shell hands the program.
#include <gtest/gtest.h>

#include "mcp/bash_command.h"

namespace corvanite::testing {
namespace {

TEST(BashCommandTest, SplitsIntoTheShellsWords) {
  struct Case {
    std::string command;
    std::vector<ShellWord> words;
  };
  // The flag marks words holding an unquoted pattern, home directory or brace list that the shell
  // would expand; quoting or escaping clears it. Empty quotes still make a word, and a hash starts
  // a comment only at the start of one.
  const std::vector<Case> cases = {
      {"  git   log\t--oneline ", {{"git"}, {"log"}, {"--oneline"}}},
      {R"(git commit -m "fix: the login")", {{"git"}, {"commit"}, {"-m"}, {"fix: the login"}}},
      {R"(a 'b "c' "d 'e" f\ g)", {{"a"}, {"b \"c"}, {"d 'e"}, {"f g"}}},
      {R"(--out''put=x \--a "\"\\\x")", {{"--output=x"}, {"--a"}, {R"("\\x)"}}},
      {"'' x", {{""}, {"x"}}},
      {"ls # rm -rf", {{"ls"}}},
      {"a#b", {{"a#b"}}},
      {"*.ts '*.ts' ~/x a=~/y '~' x~ {a,b} \\{a,b}",
       {{"*.ts", true}, {"*.ts"}, {"~/x", true}, {"a=~/y", true}, {"~"}, {"x~"}, {"{a,b}", true}, {"{a,b}"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_shell_words(c.command), c.words) << c.command;
}

// Unfinished quotes and a trailing backslash are refused like pipes and redirections. So is a
// dollar sign in single quotes, though the shell would take it literally.
TEST(BashCommandTest, LinesThatAreNotOnePlainCommandHaveNoWords) {
  for (const char* line : {"a | b", "a; b", "a && b", "a > f", "echo $HOME", "echo `id`", "a\nb", "(a)", "a 'open",
                           "a \"open", "a\\", "echo '$HOME'"}) {
    EXPECT_EQ(split_shell_words(line), std::nullopt) << line;
  }
}

}  // namespace
}  // namespace corvanite::testing
