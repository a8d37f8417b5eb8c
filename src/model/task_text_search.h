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

#include <cstdint>
#include <expected>
#include <optional>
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

// Whether one stored task's JSON text, as this program writes it, may hold `query`
// (lower-cased) in a field the search reads: false only where no field can, so that
// the task need not be read at all. Our JSON writer copies every character but the
// control characters, the quotation mark and the backslash as it is, so each run of
// the query's other ASCII characters that a field holds stands in the stored text
// too; a text with any \u escape, or one of the two characters that lower-case into
// ASCII, is read (true).
bool stored_task_may_hold(std::string_view stored_task, std::string_view query);

// Appends the task's fields, in the page's order (the description, then the
// comments in theirs), that may hold `query` (lower-cased by the page): the ones
// handed over whole, and the first that holds it for certain, after which the page
// looks no further.
void find_task_text_matches(std::string_view task_id, const TaskTexts& texts, std::string_view query,
                            std::vector<TaskTextMatch>& out);

std::string task_text_matches_to_json(const std::vector<TaskTextMatch>& matches);

// What one call of the search answers: the matches; how many of the tasks it was
// asked about, in the page's order, it looked at (it stops once it has found as
// many as asked for); and whether the matches are those of every task of the
// project, found through the index, so that the page need ask no more.
struct TaskTextSearch {
  std::vector<TaskTextMatch> matches;
  std::int64_t checked = 0;
  bool complete = false;

  bool operator==(const TaskTextSearch&) const = default;
};

std::string task_text_search_to_json(const TaskTextSearch& search);

// The search index (store/task_text_index.h) holds, for each description and
// comment, its text in a form that every query lower-cased by the page can be found
// in by trigrams, whatever its characters: ASCII letters lower-cased, each run of
// other characters one \x01 (but U+0130, whose lower case is "i" and a combining
// dot, and U+212A, whose lower case is "k"), then \x02 and each character of that
// form once, each followed by \x02. A field holds the query only if its form holds
// the query's form (text_index_form of the query without the tail); a query of one
// character is found as "\x02c\x02" in the tail, one of two as a trigram that
// begins with it (the field's form ends with \x02).
std::string text_index_form(std::string_view field);

// The index query (the index's own syntax, every term a quoted trigram) that every
// field holding `query` matches; none for an empty query.
std::optional<std::string> text_index_query(std::string_view query);

}  // namespace corvanite
