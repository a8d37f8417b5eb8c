// The Task record: required, optional and defaulted fields in both record forms,
// and the golden task in compact and pretty text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "golden_task.h"
#include "model/task.h"
#include "read_outcome.h"

namespace corvanite {
namespace {

// The eleven required keys and nothing else.
constexpr std::string_view kMinimal =
    R"("id":"t","number":1,"title":"T","description":"","state":"todo","priority":"low",)"
    R"("labels":[],"codeRefs":[],"comments":[],"createdAt":1,"updatedAt":2)";

// Splices extra members after the eleven required ones, so a required key repeated in extra comes
// second and reads as a duplicate. Pass bare members, with no braces or leading comma; empty extra
// adds no comma, which keeps the JSON valid.
std::string object(std::string_view extra = {}) {
  std::string text = "{" + std::string(kMinimal);
  if (!extra.empty()) text += "," + std::string(extra);
  return text + "}";
}

// The elements of the minimal task in array form, in declared order.
const std::vector<std::string> kElements = {
    R"("t")", "1", R"("T")", R"("")", R"("todo")", R"("low")", "null", "null", "null", "null", "[]", "[]",
    "[]", "null", "null", "null", "[]", "[]", "[]", "[0,0,0]", "0", "false", "1", "2"};

// Cuts the array form after count elements, so array_of(3) is ["t",1,"T"]. Past the 24 known
// elements it pads with zeros.
std::string array_of(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count && i < kElements.size(); ++i) text += (i ? "," : "") + kElements[i];
  for (std::size_t i = kElements.size(); i < count; ++i) text += ",0";
  return text + "]";
}

// Folds success and failure into one string, so a test row can expect either the rewritten JSON or
// the bare error message.
std::string reread(std::string_view text) {
  auto task = read_task(text);
  return task ? task_to_json(*task) : task.error().message;
}

TEST(TaskRecord, MinimalObjectTakesEveryDefault) {
  const std::string written =
      R"({"id":"t","number":1,"title":"T","description":"","state":"todo","priority":"low",)"
      R"("assignee":null,"initiative":null,"model":null,"parentId":null,"labels":[],"codeRefs":[],"comments":[],)"
      R"("session":null,"planning":null,"attentionReason":null,"mergeCommits":[],"pullRequests":[],"commits":[],)"
      R"("toolCallStats":{"autoAccepted":0,"userAccepted":0,"denied":0},"childCount":0,"numberPending":false,)"
      R"("createdAt":1,"updatedAt":2})";
  EXPECT_EQ(reread(object()), written);
  EXPECT_EQ(reread(array_of(24)), written);
  EXPECT_EQ(reread(array_of(24) + " x"), "trailing characters");
  // The full text must read back to itself, so writing the defaults out loses and changes nothing.
  EXPECT_EQ(task_to_json(*read_task(written)), written);
}

TEST(TaskRecord, ObjectFormErrors) {
  // Several rows pin which error wins. Missing fields are named in declared order, so the second
  // row reports number although title is absent too. A null still counts as a first occurrence of
  // assignee, and a repeated labels is refused before its null is looked at. The unknown state is
  // reported although labels and later keys are missing. A default covers an absent key, not a
  // null one.
  const std::pair<std::string, std::string> rows[] = {
      {"{}", "missing field `id`"},
      {R"({"id":"t","description":"","createdAt":1})", "missing field `number`"},
      {R"({"Id":"t"})", "missing field `id`"},
      {object(R"("assignee":null,"assignee":"x")"), "duplicate field `assignee`"},
      {object(R"("id":"again")"), "duplicate field `id`"},
      {object(R"("labels":null)"), "duplicate field `labels`"},
      {object(R"("mergeCommits":null)"), "invalid type: null, expected a sequence"},
      {object(R"("toolCallStats":null)"), "invalid type: null, expected struct ToolCallStats"},
      {object(R"("childCount":null)"), "invalid type: null, expected i64"},
      {object(R"("numberPending":null)"), "invalid type: null, expected a boolean"},
      {object(R"("session":nil)"), "expected ident"},
      {object(R"("planning":{})"), "missing field `sessionId`"},
      {object(R"("commits":[{"repo":"r"}])"), "missing field `sha`"},
      {R"({"id":"t","number":1,"title":"T","description":"","state":"almost","priority":"low"})",
       "unknown variant `almost`, expected one of `backlog`, `todo`, `planning`, `in_progress`, `in_review`, "
       "`changes_requested`, `needs_attention`, `done`, `canceled`"},
      {"null", "invalid type: null, expected struct Task"},
      {"17", "invalid type: integer `17`, expected struct Task"},
      {"", "EOF while parsing a value"},
      {"  x", "expected value"},
  };
  for (const auto& [input, message] : rows) EXPECT_EQ(reread(input), message) << input;
}

TEST(TaskRecord, ObjectFormKeepsWhatItReads) {
  // The unknown key x is skipped even when it appears twice with different types; the duplicate
  // check covers known keys.
  auto task = read_task(object(R"("assignee":null,"x":1,"x":{"y":[]},"childCount":5,"numberPending":true)"));
  ASSERT_TRUE(task) << task.error().display();
  EXPECT_FALSE(task->assignee);
  EXPECT_EQ(task->child_count, 5);
  EXPECT_TRUE(task->number_pending);
  auto labelled = read_task(object(R"("session":{"sessionId":"s","workspace":"w","running":true})"));
  ASSERT_TRUE(labelled);
  // The stored session gives three members; the fourth, left out, reads as false.
  EXPECT_EQ(labelled->session, (SessionInfo{"s", "w", true, false}));
}

TEST(TaskRecord, ArrayFormMayStopOnlyAtModelOrTheDefaultedTail) {
  // The reported length is the index of the first missing element that has no default, not the
  // count given. With 8 elements, model (index 8) is defaulted and parentId (index 9) fails,
  // giving 9. With 16, the elements from mergeCommits to numberPending are defaulted and createdAt
  // fails at 22.
  const std::pair<std::size_t, std::string> rows[] = {
      {0, "invalid length 0, expected struct Task with 24 elements"},
      {5, "invalid length 5, expected struct Task with 24 elements"},
      {8, "invalid length 9, expected struct Task with 24 elements"},
      {16, "invalid length 22, expected struct Task with 24 elements"},
      {21, "invalid length 22, expected struct Task with 24 elements"},
      {22, "invalid length 22, expected struct Task with 24 elements"},
      {23, "invalid length 23, expected struct Task with 24 elements"},
      {25, "trailing characters"},
  };
  for (const auto& [count, message] : rows) EXPECT_EQ(reread(array_of(count)), message) << count;
}

TEST(TaskRecord, GoldenTaskInBothForms) {
  const Task task = testing::golden_task();
  const std::string compact = testing::read_golden("task_compact.json");
  const std::string pretty = testing::read_golden("task_pretty.json");
  ASSERT_FALSE(compact.empty());
  EXPECT_EQ(task_to_json(task), compact);
  EXPECT_EQ(task_to_pretty_json(task), pretty);
  EXPECT_EQ(read_task(compact), task);
  EXPECT_EQ(read_task(pretty), task);
  // A second parser checks that the two golden files hold the same values, independently of the
  // reader and writer under test; it ignores key order, which the text comparisons above do check.
  EXPECT_EQ(nlohmann::json::parse(compact), nlohmann::json::parse(pretty));
}

TEST(TaskRecord, ListsOfTasks) {
  const Task task = *read_task(object());
  const std::vector<Task> tasks = {task, task};
  EXPECT_EQ(tasks_to_json(tasks), "[" + task_to_json(task) + "," + task_to_json(task) + "]");
  EXPECT_EQ(tasks_to_json({}), "[]");
  // In a pretty list each task starts at level 1.
  const std::string pretty = tasks_to_pretty_json(tasks);
  // The prefix is exactly 19 characters, counting the line breaks and indentation; a changed
  // expected string needs a changed length.
  EXPECT_EQ(pretty.substr(0, 19), "[\n  {\n    \"id\": \"t\"");
  EXPECT_TRUE(pretty.ends_with("\n    \"updatedAt\": 2\n  }\n]")) << pretty;
}

}  // namespace
}  // namespace corvanite
