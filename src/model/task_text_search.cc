#include "model/task_text_search.h"

#include <algorithm>
#include <bitset>
#include <utility>

#include "model/record_shapes.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// What the search reads of a stored task; its other keys are skipped.
struct StoredComment {
  std::string body;
};
struct StoredTexts {
  std::string description;
  std::vector<StoredComment> comments;
};

}  // namespace

namespace json_detail {
CORVANITE_JSON_SHAPE(StoredComment, "struct Comment", required_field<&StoredComment::body>("body"));
CORVANITE_JSON_SHAPE(StoredTexts, "struct Task",
    required_field<&StoredTexts::description>("description"),
    required_field<&StoredTexts::comments>("comments"));
}  // namespace json_detail

namespace {

// The page's snippet: up to 40 UTF-16 units either side of the match.
constexpr std::size_t kSnippetUnits = 40;

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// U+0130 lower-cases to "i" and a combining dot, U+212A to "k": the two characters
// outside ASCII whose lower case holds ASCII.
bool has_ascii_lowering(std::string_view text) {
  return text.find("\xC4\xB0") != std::string_view::npos || text.find("\xE2\x84\xAA") != std::string_view::npos;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `text`, its ASCII letters lower-cased, first holds `ascii` (lower case
// already); npos when it does not. A byte of a longer UTF-8 character is never ASCII.
std::size_t find_lowered(std::string_view text, std::string_view ascii) {
  if (ascii.empty()) return 0;
  if (text.size() < ascii.size()) return std::string_view::npos;
  const char first = ascii.front();
  const char first_upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const std::size_t last = text.size() - ascii.size();
  for (std::size_t at = 0; at <= last; ++at) {
    if (text[at] != first && text[at] != first_upper) continue;
    std::size_t i = 1;
    while (i < ascii.size() && ascii_lower(text[at + i]) == ascii[i]) ++i;
    if (i == ascii.size()) return at;
  }
  return std::string_view::npos;
}

// UTF-16 units of the character a UTF-8 lead byte starts.
std::size_t utf16_units(char lead) { return static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1; }

// The field from at least kSnippetUnits before [at, at + length) to at least as many
// after it, or to its ends.
TaskTextMatch window_around(std::string_view task_id, std::string_view field, std::string_view text, std::size_t at,
                            std::size_t length) {
  std::size_t begin = at;
  for (std::size_t units = 0; begin > 0 && units < kSnippetUnits;) {
    do --begin;
    while (begin > 0 && is_utf8_continuation(text[begin]));
    units += utf16_units(text[begin]);
  }
  std::size_t end = at + length;
  for (std::size_t units = 0; end < text.size() && units < kSnippetUnits;) {
    units += utf16_units(text[end]);
    do ++end;
    while (end < text.size() && is_utf8_continuation(text[end]));
  }
  return {std::string(task_id), std::string(field), std::string(text.substr(begin, end - begin)), begin > 0,
          end < text.size()};
}

// The query's runs of ASCII characters, each of which a field must hold (lower-cased)
// to hold the query.
std::vector<std::string_view> ascii_runs(std::string_view query) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= query.size(); ++at) {
    if (at < query.size() && static_cast<unsigned char>(query[at]) < 0x80) continue;
    if (at > start) runs.push_back(query.substr(start, at - start));
    start = at + 1;
  }
  return runs;
}

// The index form of a text without its tail (see text_index_form).
std::string folded_form(std::string_view text) {
  constexpr char kOther = '\x01';
  std::string form;
  form.reserve(text.size());
  const auto other = [&] {
    if (form.empty() || form.back() != kOther) form.push_back(kOther);
  };
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) < 0x80) {
      // A NUL cannot stand in a quoted term of the index query.
      form.push_back(c == '\0' ? kOther : ascii_lower(c));
      ++at;
    } else if (text.substr(at, 2) == "\xC4\xB0") {  // U+0130: "i" and U+0307
      form.push_back('i');
      other();
      at += 2;
    } else if (text.substr(at, 3) == "\xE2\x84\xAA") {  // U+212A: "k"
      form.push_back('k');
      at += 3;
    } else {
      other();  // every byte of the run, lead and continuation alike
      ++at;
    }
  }
  return form;
}

// The characters a form can hold (A to Z never, NUL never): those a trigram may end
// with after two characters of a query, \x02 (the end of the field) among them.
constexpr bool in_forms(int c) { return c >= 1 && c < 0x80 && !(c >= 'A' && c <= 'Z'); }

// A term of the index query: the text in double quotes, a quote doubled.
void add_term(std::string& query, std::string_view term) {
  query.push_back('"');
  for (const char c : term) {
    if (c == '"') query.push_back('"');
    query.push_back(c);
  }
  query.push_back('"');
}

// A query's trigrams that the index is asked for: every distinct one, up to this
// many spread over the query (each a field must hold, so fewer only let more through).
constexpr std::size_t kMostQueryTrigrams = 24;

}  // namespace

std::string text_index_form(std::string_view field) {
  std::string form = folded_form(field);
  std::bitset<128> held;
  for (const char c : form) held.set(static_cast<unsigned char>(c));
  form.push_back('\x02');
  for (std::size_t c = 0; c < held.size(); ++c) {
    if (!held.test(c)) continue;
    form.push_back(static_cast<char>(c));
    form.push_back('\x02');
  }
  return form;
}

std::optional<std::string> text_index_query(std::string_view query) {
  const std::string form = folded_form(query);
  std::string match;
  if (form.empty()) return std::nullopt;
  if (form.size() == 1) {
    add_term(match, "\x02" + form + "\x02");
    return match;
  }
  if (form.size() == 2) {
    for (int c = 0; c < 0x80; ++c) {
      if (!in_forms(c)) continue;
      if (!match.empty()) match += " OR ";
      add_term(match, form + static_cast<char>(c));
    }
    return match;
  }
  std::vector<std::string_view> trigrams;
  for (std::size_t at = 0; at + 3 <= form.size(); ++at) {
    const std::string_view trigram = std::string_view(form).substr(at, 3);
    if (std::find(trigrams.begin(), trigrams.end(), trigram) == trigrams.end()) trigrams.push_back(trigram);
  }
  const std::size_t asked = std::min(trigrams.size(), kMostQueryTrigrams);
  for (std::size_t i = 0; i < asked; ++i) {
    // Spread over the query, its first and last trigram among them.
    const std::size_t at = asked == 1 ? 0 : i * (trigrams.size() - 1) / (asked - 1);
    if (!match.empty()) match += " AND ";
    add_term(match, trigrams[at]);
  }
  return match;
}

bool stored_task_may_hold(std::string_view stored_task, std::string_view query) {
  if (stored_task.find("\\u") != std::string_view::npos || has_ascii_lowering(stored_task)) return true;
  // The query's pieces that the writer copies unchanged: ASCII from the space up,
  // but for the quotation mark and the backslash.
  const auto copied = [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; };
  for (std::size_t at = 0; at < query.size();) {
    if (!copied(query[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < query.size() && copied(query[end])) ++end;
    std::string piece(query.substr(at, end - at));
    for (char& c : piece) c = ascii_lower(c);
    if (find_lowered(stored_task, piece) == std::string_view::npos) return false;
    at = end;
  }
  return true;
}

std::expected<TaskTexts, JsonError> read_task_texts(std::string_view stored_task) {
  auto stored = json_detail::read_document<StoredTexts>(stored_task);
  if (!stored) {
    // The task's array form is read whole.
    auto task = read_task(stored_task);
    if (!task) return std::unexpected(std::move(task.error()));
    TaskTexts texts{std::move(task->description), {}};
    for (Comment& comment : task->comments) texts.comment_bodies.push_back(std::move(comment.body));
    return texts;
  }
  TaskTexts texts{std::move(stored->description), {}};
  texts.comment_bodies.reserve(stored->comments.size());
  for (StoredComment& comment : stored->comments) texts.comment_bodies.push_back(std::move(comment.body));
  return texts;
}

void find_task_text_matches(std::string_view task_id, const TaskTexts& texts, std::string_view query,
                            std::vector<TaskTextMatch>& out) {
  if (query.empty()) return;
  const bool ascii_query = is_ascii(query);
  const std::vector<std::string_view> runs = ascii_query ? std::vector<std::string_view>{} : ascii_runs(query);
  // Whether the field may hold the query, to be handed over whole; true after
  // appending the match that ends the search of the task.
  const auto look = [&](std::string_view field, std::string_view text) {
    const auto whole = [&] { out.push_back({std::string(task_id), std::string(field), std::string(text), false, false}); };
    if (ascii_query) {
      if (has_ascii_lowering(text)) {
        whole();
        return false;
      }
      const std::size_t at = find_lowered(text, query);
      if (at == std::string_view::npos) return false;
      out.push_back(window_around(task_id, field, text, at, query.size()));
      return true;
    }
    // Characters outside ASCII lower-case outside ASCII but for the two above, so a
    // field of ASCII alone cannot hold such a query.
    if (is_ascii(text)) return false;
    if (!has_ascii_lowering(text)) {
      for (std::string_view run : runs) {
        if (find_lowered(text, run) == std::string_view::npos) return false;
      }
    }
    whole();
    return false;
  };
  if (look("description", texts.description)) return;
  for (const std::string& body : texts.comment_bodies) {
    if (look("comment", body)) return;
  }
}

std::string task_text_matches_to_json(const std::vector<TaskTextMatch>& matches) {
  return json_detail::write_list(std::span<const TaskTextMatch>(matches));
}

std::string task_text_search_to_json(const TaskTextSearch& search) { return json_detail::write_document(search); }

}  // namespace corvanite
