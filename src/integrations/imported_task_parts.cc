#include "integrations/imported_task_parts.h"

#include <string>

#include "model/content_bounds.h"
#include "model/event_payload.h"
#include "store/project_labels.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

bool is_ascii_punctuation(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Markdown reads a backslash before any ASCII punctuation as that character itself.
void append_markdown_plain_line(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back(' ');
      continue;
    }
    if (is_ascii_punctuation(byte)) out.push_back('\\');
    out.push_back(c);
  }
}

// What the task an issue makes stores (task_to_json), from a task of the same texts:
// its comments' ids, times and numbers as long as the import's, with room for a
// state and numbers of more digits.
std::size_t issue_task_bytes(const IssueTexts& texts) {
  constexpr std::int64_t kLongestTime = 9'999'999'999'999;
  constexpr std::size_t kRoom = 100;
  Task task;
  task.id = new_uuid();
  task.number = kLongestTime;
  task.title = texts.title;
  task.description = texts.description;
  task.state = TaskState::ChangesRequested;
  task.initiative = texts.initiative;
  task.labels = texts.labels;
  for (const std::string& comment : texts.comments) {
    task.comments.push_back(Comment{new_uuid(), comment, Actor::user(), kLongestTime, std::nullopt});
  }
  task.created_at = task.updated_at = kLongestTime;
  return task_to_json(task).size() + kRoom;
}

}  // namespace

std::optional<std::string_view> bracketed_title_prefix(std::string_view title) {
  if (!title.starts_with('[')) return std::nullopt;
  const std::size_t close = title.find(']', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return title.substr(1, close - 1);
}

// The initiative and the labels are the issue's own texts, which its reading held to
// these bounds already; the title, the description and the comments are made here.
Result<void> check_issue_texts(const IssueTexts& texts) {
  CORVANITE_TRY(check_bound(kTitleBound, texts.title));
  CORVANITE_TRY(check_bound(kDescriptionBound, texts.description));
  for (const std::string& comment : texts.comments) CORVANITE_TRY(check_bound(kCommentBound, comment));
  if (issue_task_bytes(texts) > kMaxTaskBytes) {
    return std::unexpected(
        Error::other("its task would hold more than " + std::to_string(kMaxTaskBytes) + " bytes"));
  }
  return {};
}

Result<void> add_issue_label(ProjectStore& store, std::vector<RunEvent>& run, const Actor& actor,
                             std::string_view name, std::string_view color, std::int64_t at) {
  const auto existing = CORVANITE_TRY(find_label_by_name(store, name));
  if (!existing) CORVANITE_TRY(insert_label(store, name, is_hex_colour(color) ? color : kDefaultLabelColor, at));
  run.push_back({actor, LabelAdded{std::string(name)}, at});
  return {};
}

std::string issue_comment_text(std::string_view source, std::string_view author, std::string_view body) {
  std::string text = "**";
  append_markdown_plain_line(text, author);
  text.append("** (from ").append(source).append("):\n").append(body);
  return text;
}

void add_issue_comment(std::vector<RunEvent>& run, std::string text, std::int64_t at) {
  run.push_back({Actor::user(), CommentAdded{new_uuid(), std::move(text), std::nullopt}, at});
}

}  // namespace corvanite
