/*
 * Pins down what callers can see of Error and Result: the message the factories used here yield,
 * how a std::expected with a plain string error becomes a Result, and how Results compare. The
 * message table matches whole texts, so a changed prefix fails it. The other tests compare
 * separately built errors, so they rest on Error having equality by content.
 */
#include "util/error.h"

#include <gtest/gtest.h>

namespace corvanite {
namespace {

TEST(Error, DisplayTexts) {
  struct Case {
    Error error;
    const char* text;
  };
  // Most factories put a fixed prefix before their detail, but git, mcp and other pass the text
  // through as given. Callers of those three must supply text that makes sense alone, as "git
  // fetch failed: no remote" does.
  const Case cases[] = {
      {Error::database("UNIQUE constraint failed: labels.name"),
       "database error: UNIQUE constraint failed: labels.name"},
      {Error::serialization("missing field `id`"), "serialization error: missing field `id`"},
      {Error::data_dir(), "could not resolve the Corvanite data directory"},
      {Error::io("No such file or directory"), "io error: No such file or directory"},
      {Error::project_not_found("p1"), "project not found: p1"},
      {Error::task_not_found("3f0c"), "task not found: 3f0c"},
      {Error::label_not_found("l1"), "label not found: l1"},
      {Error::invalid_project_key("ab-c"), "invalid project key: ab-c"},
      {Error::git("git fetch failed: no remote"), "git fetch failed: no remote"},
      {Error::mcp("unknown tool: x"), "unknown tool: x"},
      {Error::other("session already running"), "session already running"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
  }
}

// A lower layer's plain-text failure keeps its text and its value or emptiness.
TEST(Error, PlainTextResultsConvertUnchanged) {
  const Result<int> value = to_result(std::expected<int, std::string>(7));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
  EXPECT_TRUE(to_result(std::expected<void, std::string>()));
  const Result<void> failed = to_result(std::expected<void, std::string>(std::unexpect, "gh: not logged in"));
  // ASSERT ends the test here if there is no error, so error() below is not called on a Result
  // without one.
  ASSERT_FALSE(failed);
  // The text is filed under other, whose message adds no prefix, so the wording survives the
  // conversion.
  EXPECT_EQ(failed.error(), Error::other("gh: not logged in"));
}

// Results compare as std::expected does: with another Result, with an error, with a
// value; a value and an error are never equal.
TEST(Error, ResultsCompareAsExpectedValues) {
  const Result<int> seven = 7;
  const Result<int> failed = std::unexpected(Error::git("refused"));
  EXPECT_TRUE(seven == Result<int>(7));
  EXPECT_FALSE(seven == Result<int>(8));
  EXPECT_FALSE(seven == failed);
  EXPECT_TRUE(failed == Result<int>(std::unexpected(Error::git("refused"))));
  EXPECT_TRUE(failed == std::unexpected(Error::git("refused")));
  // The kind is the same and only the text differs, which is enough to make two errors unequal.
  EXPECT_FALSE(failed == std::unexpected(Error::git("other")));
  EXPECT_FALSE(seven == std::unexpected(Error::git("refused")));
  EXPECT_TRUE(seven == 7);
  EXPECT_TRUE(7 == seven);
  EXPECT_TRUE(seven != 8);
  EXPECT_FALSE(failed == 7);
  EXPECT_TRUE(Result<void>() == Result<void>());
  EXPECT_FALSE(Result<void>() == std::unexpected(Error::git("refused")));
}

}  // namespace
}  // namespace corvanite
