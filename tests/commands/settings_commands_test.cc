// The sixteen settings commands through the dispatcher: round trips with each
// setting's cleaning rule, the answers for unset values, the foreign-key refusal of an
// unknown project, and the API keys kept sealed in registry.db.
#include <string>

#include "commands_fixture.h"
#include "store/sqlite.h"

namespace corvanite::testing {
namespace {

using nlohmann::json;

class SettingsCommands : public CommandsTest {
 protected:
  void SetUp() override { project_ = create_project("settings", "ST").at("id"); }
  std::string project_;
};

struct TextSettingCase {
  std::string setter;
  std::string getter;
  std::string value_key;
  std::string sent;
  json answered;  // what the getter answers afterwards
};

TEST_F(SettingsCommands, TextSettingsRoundTripWithTheirCleaningRules) {
  const std::string kBlanks = " \t\xE2\x80\x83\n";  // U+2003 EM SPACE is white space too
  const TextSettingCase cases[] = {
      {"set_agent_model", "get_agent_model", "model", "  sonnet  ", "sonnet"},
      {"set_agent_model", "get_agent_model", "model", kBlanks, ""},
      {"set_agent_image", "get_agent_image_setting", "image", "\xE2\x80\x83node:22 ", "node:22"},
      {"set_agent_image", "get_agent_image_setting", "image", "", ""},
      {"set_github_repo", "get_github_repo", "repo", " owner/name\n", "owner/name"},
      {"set_github_repo", "get_github_repo", "repo", "  ", ""},
      {"set_terminal_app", "get_terminal_app", "app", " kitty ", "kitty"},
      {"set_terminal_app", "get_terminal_app", "app", kBlanks, ""},
      {"set_linear_api_key", "get_linear_api_key", "apiKey", "  lin_api_x  ", "  lin_api_x  "},
      {"set_linear_api_key", "get_linear_api_key", "apiKey", "", ""},
  };
  for (const TextSettingCase& c : cases) {
    EXPECT_EQ(driver_.ok(c.setter, {{"projectId", project_}, {c.value_key, c.sent}}), nullptr) << c.setter;
    EXPECT_EQ(driver_.ok(c.getter, {{"projectId", project_}}), c.answered) << c.setter << " with \"" << c.sent << "\"";
  }
}

TEST_F(SettingsCommands, UnsetValuesAnswerEmptyFalseOrNull) {
  for (const std::string getter :
       {"get_agent_model", "get_agent_image_setting", "get_github_repo", "get_terminal_app", "get_linear_api_key"}) {
    const auto reply = driver_.call(getter, {{"projectId", project_}});
    EXPECT_EQ(reply.text, R"("")") << getter;
  }
  EXPECT_EQ(driver_.call("get_sandbox_enabled", {{"projectId", project_}}).text, "false");
  EXPECT_EQ(driver_.call("get_auto_accept_threshold", {{"projectId", project_}}).text, "null");
  EXPECT_EQ(driver_.call("get_anthropic_api_key").text, R"("")");
  // A getter for an unknown project answers as for an unset value.
  EXPECT_EQ(driver_.call("get_agent_model", {{"projectId", "nope"}}).text, R"("")");
}

TEST_F(SettingsCommands, SandboxAndThresholdRoundTrip) {
  driver_.ok("set_sandbox_enabled", {{"projectId", project_}, {"enabled", true}});
  EXPECT_EQ(driver_.ok("get_sandbox_enabled", {{"projectId", project_}}), true);
  driver_.ok("set_sandbox_enabled", {{"projectId", project_}, {"enabled", false}});
  EXPECT_EQ(driver_.ok("get_sandbox_enabled", {{"projectId", project_}}), false);

  const struct {
    json args;
    json answered;
  } thresholds[] = {
      {{{"threshold", 7}}, 7},     {{{"threshold", 12}}, 10},      {{{"threshold", 255}}, 10},
      {{{"threshold", 0}}, 0},     {{{"threshold", nullptr}}, nullptr}, {{{"threshold", 3}}, 3},
      {json::object(), nullptr},  // no key at all switches it off too
  };
  for (const auto& t : thresholds) {
    json args = t.args;
    args["projectId"] = project_;
    EXPECT_EQ(driver_.ok("set_auto_accept_threshold", args), nullptr) << args.dump();
    EXPECT_EQ(driver_.ok("get_auto_accept_threshold", {{"projectId", project_}}), t.answered) << args.dump();
  }
  EXPECT_TRUE(driver_.error("set_auto_accept_threshold", {{"projectId", project_}, {"threshold", 300}})
                  .starts_with("invalid args `threshold` for command `set_auto_accept_threshold`: "));
}

TEST_F(SettingsCommands, OneSettingLeavesTheOthersOfItsRowAndOtherProjectsAlone) {
  const std::string other = create_project("other", "OT").at("id");
  driver_.ok("set_agent_model", {{"projectId", project_}, {"model", "opus"}});
  driver_.ok("set_auto_accept_threshold", {{"projectId", project_}, {"threshold", 5}});
  driver_.ok("set_terminal_app", {{"projectId", project_}, {"app", "xterm"}});
  driver_.ok("set_sandbox_enabled", {{"projectId", project_}, {"enabled", true}});
  driver_.ok("set_github_repo", {{"projectId", project_}, {"repo", "a/b"}});
  EXPECT_EQ(driver_.ok("get_agent_model", {{"projectId", project_}}), "opus");
  EXPECT_EQ(driver_.ok("get_auto_accept_threshold", {{"projectId", project_}}), 5);
  EXPECT_EQ(driver_.ok("get_terminal_app", {{"projectId", project_}}), "xterm");
  EXPECT_EQ(driver_.ok("get_sandbox_enabled", {{"projectId", project_}}), true);
  EXPECT_EQ(driver_.ok("get_agent_model", {{"projectId", other}}), "");
  EXPECT_EQ(driver_.ok("get_sandbox_enabled", {{"projectId", other}}), false);
}

TEST_F(SettingsCommands, PerProjectSettersRefuseAnUnknownProjectAndWriteNothing) {
  const std::string kRefused = "database error: FOREIGN KEY constraint failed";
  const struct {
    std::string setter;
    json value;
  } setters[] = {
      {"set_agent_model", {{"model", "m"}}},          {"set_agent_image", {{"image", "i"}}},
      {"set_github_repo", {{"repo", "a/b"}}},         {"set_terminal_app", {{"app", "t"}}},
      {"set_linear_api_key", {{"apiKey", "k"}}},      {"set_sandbox_enabled", {{"enabled", true}}},
      {"set_auto_accept_threshold", {{"threshold", 4}}},
  };
  for (const auto& s : setters) {
    json args = s.value;
    args["projectId"] = "not-registered";
    EXPECT_EQ(driver_.error(s.setter, args), kRefused) << s.setter;
  }
  EXPECT_EQ(driver_.ok("get_linear_api_key", {{"projectId", "not-registered"}}), "");
  EXPECT_EQ(driver_.ok("get_sandbox_enabled", {{"projectId", "not-registered"}}), false);
}

TEST_F(SettingsCommands, ApiKeysRoundTripAndAreSealedAtRest) {
  driver_.ok("set_anthropic_api_key", {{"apiKey", "  sk-ant-secret-1  "}});
  EXPECT_EQ(driver_.ok("get_anthropic_api_key"), "sk-ant-secret-1");
  driver_.ok("set_linear_api_key", {{"projectId", project_}, {"apiKey", "lin_secret_2"}});
  EXPECT_EQ(driver_.ok("get_linear_api_key", {{"projectId", project_}}), "lin_secret_2");

  auto db = Database::open(env_.data_dir() / "registry.db");
  ASSERT_TRUE(db.has_value());
  for (const char* sql : {"SELECT value FROM app_settings WHERE key = 'anthropic_api_key'",
                          "SELECT linear_api_key FROM local_project_settings"}) {
    auto statement = db->prepare(sql);
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->step().value_or(false)) << sql;
    const std::string stored = statement->column_text(0).value_or("");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("secret"), std::string::npos) << "kept sealed: " << sql;
  }

  // An empty Anthropic key keeps its row with the empty value.
  driver_.ok("set_anthropic_api_key", {{"apiKey", "   "}});
  EXPECT_EQ(driver_.ok("get_anthropic_api_key"), "");
}

}  // namespace
}  // namespace corvanite::testing
