/*
 * Pins, word for word, the text store_error_message gives for one error from each factory used
 * here, so that a changed prefix or a lost detail shows up.
 */
#include "util/store_error.h"

#include <gtest/gtest.h>

namespace corvanite {
namespace {

TEST(StoreError, DisplayTexts) {
  struct Case {
    StoreError error;
    const char* text;
  };
  // The data_dir error takes no detail and has one fixed text, and other passes its detail through
  // bare; the remaining rows put a fixed prefix and a colon before it.
  const Case cases[] = {
      {StoreError::database("UNIQUE constraint failed: labels.name"),
       "database error: UNIQUE constraint failed: labels.name"},
      {StoreError::serialization("missing field `id`"), "serialization error: missing field `id`"},
      {StoreError::data_dir(), "could not resolve the Corvanite data directory"},
      {StoreError::io("No such file or directory"), "io error: No such file or directory"},
      {StoreError::project_not_found("p1"), "project not found: p1"},
      {StoreError::task_not_found("3f0c"), "task not found: 3f0c"},
      {StoreError::label_not_found("l1"), "label not found: l1"},
      {StoreError::invalid_project_key("ab-c"), "invalid project key: ab-c"},
      {StoreError::other("session already running"), "session already running"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store_error_message(c.error), c.text);
  }
}

}  // namespace
}  // namespace corvanite
