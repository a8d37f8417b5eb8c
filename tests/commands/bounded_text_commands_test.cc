// The page's commands that record a task's text, a label or a code reference path,
// through the dispatcher: a text over its bound is refused with the field and the
// bound named, and nothing is recorded (so nothing is pushed that other installations
// of a shared project would refuse); a text just at its bound goes in.
#include <functional>
#include <map>
#include <string>

#include "task_fixture.h"

namespace corvanite::testing {
namespace {

using nlohmann::json;

using BoundedTextCommands = TaskCommandsTest;

std::string repeated(const std::string& unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

struct BoundCase {
  std::string command;
  // The command's arguments but the project and task, with the text in its place.
  std::function<json(const std::string&)> arguments;
  std::string unit;  // what the texts are made of: a bound in characters counts code points
  std::size_t bound;
  std::string error;
  bool names_task = true;
  bool done_at_bound = true;  // false where the command goes on to what the test cannot run
};

TEST_F(BoundedTextCommands, ATextOverItsBoundIsRefusedAndNothingIsRecordedWhileOneAtItsBoundGoesIn) {
  const auto with = [](std::string name) {
    return [name](const std::string& text) { return json{{name, text}}; };
  };
  const auto code_ref = [](const std::string& path) {
    return json{{"codeRef", {{"repo", "api"}, {"path", path}, {"symbol", nullptr}, {"authoredSha", nullptr},
                             {"lineHint", nullptr}}}};
  };
  const BoundCase cases[] = {
      {"create_task", with("title"), "é", 1'000, "title is longer than 1000 characters", /*names_task=*/false},
      {"set_title", with("title"), "é", 1'000, "title is longer than 1000 characters"},
      // 200,000 bytes: a task holds no more than 250,000 (a description of 100,000
      // characters of three bytes each is refused for the task's bound, not its own).
      {"set_description", with("description"), "é", 100'000, "description is longer than 100000 characters"},
      {"add_comment", with("body"), "x", 100'000, "comment is longer than 100000 characters"},
      {"add_review_comment", with("body"), "x", 100'000, "review comment is longer than 100000 characters"},
      // It records the prompt as a comment before it resumes the agent, which is not here.
      {"continue_with_prompt", with("prompt"), "x", 100'000, "comment is longer than 100000 characters", true,
       /*done_at_bound=*/false},
      {"add_label", with("label"), "ü", 100, "label is longer than 100 characters"},
      {"remove_label", with("label"), "ü", 100, "label is longer than 100 characters"},
      {"create_label", [](const std::string& name) { return json{{"name", name}, {"color", "#123456"}}; }, "ü", 100,
       "label is longer than 100 characters", /*names_task=*/false},
      {"add_code_ref", code_ref, "é", 2'048, "code reference path is longer than 4096 bytes"},
  };
  // Each command on a task of its own, which holds no more than what a task may.
  std::map<std::string, std::string> task_of;
  for (const BoundCase& c : cases) {
    const std::string task = task_of[c.command] = create_task_id("Bounded");
    const auto recorded = [&] {
      return json{{"tasks", driver_.ok("list_tasks", args())},
                  {"events", driver_.ok("list_events", task_args(task))},
                  {"labels", driver_.ok("list_labels", args())}};
    };
    const auto call_args = [&](const std::string& text) {
      const json more = c.arguments(text);
      return c.names_task ? task_args(task, more) : args(more);
    };
    const json before = recorded();
    EXPECT_EQ(driver_.error(c.command, call_args(repeated(c.unit, c.bound) + "x")), c.error) << c.command;
    EXPECT_EQ(recorded(), before) << c.command << ": nothing recorded";
    if (c.done_at_bound) driver_.ok(c.command, call_args(repeated(c.unit, c.bound)));
  }
  EXPECT_EQ(driver_.ok("get_task", task_args(task_of["set_title"])).at("title"), repeated("é", 1'000));
  EXPECT_EQ(driver_.ok("get_task", task_args(task_of["set_description"])).at("description"),
            repeated("é", 100'000));
  EXPECT_EQ(driver_.ok("get_task", task_args(task_of["add_code_ref"])).at("codeRefs").at(0).at("path"),
            repeated("é", 2'048));
}

}  // namespace
}  // namespace corvanite::testing
