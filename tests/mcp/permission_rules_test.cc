// Matching tool calls against the permission rules of the agent's settings files.
#include <gtest/gtest.h>

#include "mcp/permission_rules.h"

namespace corvanite::testing {
namespace {

bool bash_matches(const std::string& rule, const std::string& command) {
  const std::vector<std::string> rules = {rule};
  return rule_list_matches(rules, "Bash", {{"command", command}});
}

TEST(PermissionRulesTest, BashPatterns) {
  struct Case {
    std::string rule;
    std::string command;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"Bash(git status:*)", "git status", true},
      {"Bash(git status:*)", "  git status --short ", true},
      {"Bash(git status:*)", "git statusx", false},
      {"Bash(git status:*)", "git status; rm -rf /", false},
      {"Bash(git status:*)", "git status | cat", false},
      {"Bash(npm test)", "npm test", true},
      {"Bash(npm test)", "npm test --watch", false},
      {"Bash", "anything at all", true},
      {"Bash(", "Bash(", false},
      {"Bash(npm test", "npm test", false},
      // matched on the shell's words: spacing and quoting do not change the outcome
      {"Bash(git status:*)", "git\tstatus  --short", true},
      {"Bash(git status:*)", "'git' \"status\"", true},
      {"Bash(npm test)", "npm  test", true},
      {"Bash(npm test)", "npm te''st", true},
      {"Bash(git status:*)", "git 'status --short'", false},
      // an allow rule does not match what the shell would rewrite or cannot read
      {"Bash(ls:*)", "l? -la", false},
      {"Bash(ls:*)", "ls (x)", false},
      {"Bash(ls:*)", "ls 'open", false},
      {"Bash(ls:*)", "X=1 ls", false},
      {"Bash(:*)", "ls", false},
      // an allow rule matches word for word: its options in their own order only
      {"Bash(rm -rf:*)", "rm -fr build", false},
      {"Bash(rm -rf:*)", "rm build -rf", false},
      {"Bash(rm -rf:*)", "rm -r -f build", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bash_matches(c.rule, c.command), c.matches) << c.rule << " / " << c.command;
}

TEST(PermissionRulesTest, DenyRulesMatchWhateverTheSpacingQuotingOrOptionOrder) {
  const PermissionLists lists{{"Bash"}, {"Bash(rm -rf:*)", "Bash(git push --force:*)", "Bash(chmod -R 777 /)"}};
  for (const char* denied :
       {"rm -rf X", "rm  -rf X", "rm\t-rf X", "  rm -rf", "'rm' -r''f X", "\\rm -rf X", "r? -rf X", "rm -rf X; true",
        "X=1 rm -rf X", "rm -rf X # note",
        // the options in any order and grouping, anywhere among the words
        "rm -fr ~", "rm ~ -rf", "rm -r -f ~", "rm -fr build", "rm build -rf", "rm -f build -r", "rm -v -fr build",
        "rm -rfv build", "git push origin main --force", "chmod 777 -R /",
        // what the shell rewrites may hold the missing options
        "rm build *", "rm {-r,-f} build"}) {
    EXPECT_FALSE(is_allowed_by_settings(lists, "Bash", {{"command", denied}})) << denied;
  }
  for (const char* allowed : {"rm -r X", "echo rm -rf", "rmdir -rf X", "rm -f X", "git push origin",
                              "git push --force-with-lease", "chmod -R 777 /tmp", "chmod -R 777 / x"}) {
    EXPECT_TRUE(is_allowed_by_settings(lists, "Bash", {{"command", allowed}})) << allowed;
  }
}

TEST(PermissionRulesTest, ToolNamesAndPrefixes) {
  const std::vector<std::string> rules = {"Read(./docs/**)", "Edit(src/**)", "mcp__tracker", "WebFetch"};
  EXPECT_FALSE(rule_list_matches(rules, "Read", {}));
  EXPECT_FALSE(rule_list_matches(rules, "Edit", {}));
  EXPECT_TRUE(rule_list_matches(rules, "mcp__tracker", {}));
  EXPECT_TRUE(rule_list_matches(rules, "mcp__tracker__create_issue", {}));
  EXPECT_FALSE(rule_list_matches(rules, "mcp__trackerx", {}));
  EXPECT_TRUE(rule_list_matches(rules, "WebFetch", {}));
  EXPECT_FALSE(rule_list_matches(rules, "webfetch", {}));
}

TEST(PermissionRulesTest, ADenyMatchWithholdsThePass) {
  const PermissionLists lists{{"Bash(make:*)"}, {"Bash(make clean)"}};
  EXPECT_TRUE(is_allowed_by_settings(lists, "Bash", {{"command", "make all"}}));
  EXPECT_FALSE(is_allowed_by_settings(lists, "Bash", {{"command", "make clean"}}));
  EXPECT_FALSE(is_allowed_by_settings(lists, "Read", {}));
}

}  // namespace
}  // namespace corvanite::testing
