// The task summary read out of a stored task, and the search of the texts the
// summary leaves out: where a query stands, what of the field goes to the page, and
// which fields go whole because the page must look for itself.
#include <gtest/gtest.h>

#include "golden_task.h"
#include "model/task_summary.h"
#include "model/task_text_search.h"

namespace corvanite {
namespace {

TEST(TaskSummary, IsReadOutOfEitherFormOfTheStoredTaskAndFailsAsTheTaskWould) {
  const Task task = testing::golden_task();
  const TaskSummary expected = summary_of(task);
  EXPECT_EQ(expected.title, task.title);
  EXPECT_EQ(expected.code_refs, task.code_refs);
  EXPECT_EQ(read_task_summary(task_to_json(task)), expected);
  EXPECT_EQ(read_task_summary(task_to_pretty_json(task)), expected);

  // The array form is read whole.
  const std::string array =
      R"(["t",1,"T","","todo","low",null,null,null,null,[],[],[],null,null,null,[],[],[],[0,0,0],0,false,1,2])";
  ASSERT_TRUE(read_task(array));
  EXPECT_EQ(read_task_summary(array), summary_of(*read_task(array)));

  for (const std::string damaged : {std::string(R"({"id":"x"})"), std::string("not json"), array + " x"}) {
    auto summary = read_task_summary(damaged);
    ASSERT_FALSE(summary) << damaged;
    EXPECT_EQ(summary.error().message, read_task(damaged).error().message) << damaged;
  }
}

TEST(TaskSummary, IsWrittenWithTheTasksKeysInTheTasksOrder) {
  const std::string written = task_summaries_to_json(std::vector<TaskSummary>{summary_of(testing::golden_task())});
  EXPECT_TRUE(written.starts_with(R"([{"id":"3f2a9c1e-5b7d-4c1a-9e2f-0a1b2c3d4e5f","number":42,"title":)")) << written;
  for (const char* left_out : {"description", "\"model\"", "comments", "planning", "commits", "pullRequests",
                               "toolCallStats"}) {
    EXPECT_EQ(written.find(left_out), std::string::npos) << left_out;
  }
}

std::vector<TaskTextMatch> search(const TaskTexts& texts, std::string_view query) {
  std::vector<TaskTextMatch> found;
  find_task_text_matches("t", texts, query, found);
  return found;
}

TaskTextMatch match(std::string field, std::string text, bool cut_before = false, bool cut_after = false) {
  return {"t", std::move(field), std::move(text), cut_before, cut_after};
}

TEST(TaskTextSearch, AnAsciiQueryIsFoundExactlyInTheFirstFieldThatHoldsIt) {
  const TaskTexts texts{"Steps to LOG IN", {"nothing", "the OAuth bit", "oauth again"}};
  EXPECT_EQ(search(texts, "log in"), std::vector{match("description", "Steps to LOG IN")});
  EXPECT_EQ(search(texts, "oauth"), std::vector{match("comment", "the OAuth bit")});
  EXPECT_EQ(search(texts, "absent"), std::vector<TaskTextMatch>{});
  EXPECT_EQ(search(texts, ""), std::vector<TaskTextMatch>{});
}

TEST(TaskTextSearch, ALongFieldIsCutFortyUtf16UnitsEitherSideOfTheMatchBetweenCharacters) {
  const std::string x(100, 'x');
  EXPECT_EQ(search({x + "oauth" + x, {}}, "oauth"),
            std::vector{match("description", std::string(40, 'x') + "oauth" + std::string(40, 'x'), true, true)});
  // A character outside the basic plane is two units: twenty of them make the forty.
  std::string faces;
  for (int i = 0; i < 25; ++i) faces += "\xF0\x9F\x98\x80";
  const std::string kept = faces.substr(5 * 4);
  EXPECT_EQ(search({faces + "oauth", {}}, "oauth"), std::vector{match("description", kept + "oauth", true, false)});
  // Three-byte characters are one unit each; a cut never falls inside one.
  std::string dashes;
  for (int i = 0; i < 45; ++i) dashes += "\xE2\x80\x94";
  EXPECT_EQ(search({"oauth" + dashes, {}}, "oauth"),
            std::vector{match("description", "oauth" + dashes.substr(0, 40 * 3), false, true)});
}

TEST(TaskTextSearch, FieldsThePageMustSearchItselfGoWhole) {
  // "İ" lower-cases to "i" and a combining dot, and "K" (Kelvin) to "k": the field goes
  // whole and the search goes on to the next.
  const TaskTexts dotted{"\xC4\xB0stanbul", {"no", "ist here", "ist again"}};
  EXPECT_EQ(search(dotted, "ist"), (std::vector{match("description", "\xC4\xB0stanbul"), match("comment", "ist here")}));
  // A query outside ASCII: fields of ASCII alone, or without its ASCII runs, cannot hold it.
  const TaskTexts german{"\xC3\x9C" "ber alles", {"uber", "\xC3\xA9t\xC3\xA9", "noch \xC3\xBC" "ber"}};
  EXPECT_EQ(search(german, "\xC3\xBC" "ber"),
            (std::vector{match("description", "\xC3\x9C" "ber alles"), match("comment", "noch \xC3\xBC" "ber")}));
}

TEST(TaskTextSearch, TheTextsAreReadOutOfTheStoredTask) {
  const Task task = testing::golden_task();
  auto texts = read_task_texts(task_to_json(task));
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->description, task.description);
  EXPECT_EQ(texts->comment_bodies, (std::vector<std::string>{"Why does it fail?", "Because of the redirect.", ""}));
  EXPECT_FALSE(read_task_texts(R"({"id":"x"})"));
}

// The look at a stored task's text that lets the search pass over it unread: never
// false where the search of its fields finds something, whatever the writer escaped.
TEST(TaskTextSearch, AStoredTaskIsPassedOverUnreadOnlyWhereNoFieldCanHoldTheQuery) {
  struct Case {
    std::string text;
    std::string query;
    bool may_hold;
  };
  const std::vector<Case> cases = {
      {"Steps to LOG IN", "log in", true},
      {"Steps to LOG IN", "oauth", false},
      {"say \"hi\" now", "\"hi\"", true},            // a quotation mark is written escaped
      {"a\\b back", "a\\b", true},                     // and a backslash
      {"line one\nline two", "one\nline", true},         // and a line break
      {"tab\there", "tab\th", true},
      {"\x01control", "control", true},                  // a \u escape: read
      {"\xC4\xB0stanbul", "ist", true},                  // U+0130 lower-cases into ASCII
      {"\xE2\x84\xAA" "elvin", "kelvin", true},         // and U+212A
      {"\xC3\x9C" "ber alles", "\xC3\xBC" "ber", true},  // outside ASCII: its ASCII runs
      {"\xC3\x9C" "ber alles", "\xC3\xBC" "bar", false},
      {"nothing here", "\xC3\xBC", true},                 // no ASCII run at all: read
  };
  for (const Case& c : cases) {
    Task task = testing::golden_task();
    task.title = "T";
    task.description = c.text;
    task.comments.clear();
    const std::string stored = task_to_json(task);
    EXPECT_EQ(stored_task_may_hold(stored, c.query), c.may_hold) << c.text << " / " << c.query;
    auto texts = read_task_texts(stored);
    ASSERT_TRUE(texts);
    if (!search(*texts, c.query).empty()) {
      EXPECT_TRUE(stored_task_may_hold(stored, c.query)) << c.query;
    }
    // The same text in a comment.
    task.description.clear();
    task.comments.push_back(testing::golden_task().comments.front());
    task.comments.front().body = c.text;
    EXPECT_EQ(stored_task_may_hold(task_to_json(task), c.query), c.may_hold) << "comment: " << c.text;
  }
}

}  // namespace
}  // namespace corvanite
