// Finding a search text in the descriptions and comments of tasks for the page's
// search, which holds only the task summaries (task_summary.h): the back end finds
// where the text stands and hands over just enough of the field for the page to
// make its snippet, and the page makes the result itself, as it always did.
//
// The page matches text.toLowerCase() against the query it lower-cased the same
// way. For a query of ASCII characters that match is found here exactly: no
// character outside ASCII lower-cases into ASCII, but for U+0130 and U+212A, and
// none changes its length in UTF-16 but U+0130; a field holding either of the two,
// or any field that may match a query with other characters, is handed over whole
// for the page to search. Pure functions, safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_error.h"

namespace corvanite {

// A field of one task that holds the search text, or (handed over whole) may.
struct TaskTextMatch {
  std::string task_id;
  std::string field;  // "description" or "comment"
  // The field, or the part of it from at least 40 UTF-16 units before the match to
  // at least 40 after it, cut only between characters.
  std::string text;
  bool cut_before = false;  // the field goes on before `text`
  bool cut_after = false;   // and after it

  bool operator==(const TaskTextMatch&) const = default;
};

// The searchable texts of one stored task.
struct TaskTexts {
  std::string description;
  std::vector<std::string> comment_bodies;
};

// Reads them out of one stored task's JSON text, passing over the rest.
std::expected<TaskTexts, JsonError> read_task_texts(std::string_view stored_task);

// Appends the task's fields, in the page's order (the description, then the
// comments in theirs), that may hold `query` (lower-cased by the page): the ones
// handed over whole, and the first that holds it for certain, after which the page
// looks no further.
void find_task_text_matches(std::string_view task_id, const TaskTexts& texts, std::string_view query,
                            std::vector<TaskTextMatch>& out);

std::string task_text_matches_to_json(const std::vector<TaskTextMatch>& matches);

}  // namespace corvanite
