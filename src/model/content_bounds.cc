/*
 * Measures texts, JSON values and event payloads against their bounds, and either words a refusal
 * or trims the content to fit. Texts meet their bound in within_bound, on which both the checking
 * and the cutting functions rest, while JSON values are walked by ValueMeasure, which stops early.
 * For a whole task, AdditionOf sorts each kind of event by what it adds, and check_task_room picks
 * the size limit from that. Nothing here keeps state between calls, and refusals are returned as
 * values.
 */
#include "model/content_bounds.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/event_shapes.h"
#include "util/text.h"

namespace corvanite {
namespace {

std::string_view unit_name(BoundUnit unit) {
  switch (unit) {
    case BoundUnit::Characters: return "characters";
    case BoundUnit::Bytes: return "bytes";
    case BoundUnit::Entries: return "entries";
  }
  // Reached only by a value that is none of the enumerators. As the switch has no default, a
  // compiler can warn when a new unit is not handled.
  return "";
}

std::unexpected<Error> over_bound(std::string_view name, const ContentBound& bound) {
  return std::unexpected(Error::other(over_bound_text(name, bound)));
}

// The depth and the compact text's bytes of a value, counted until either is past
// the bound; strings count by their bytes, without their escapes.
struct ValueMeasure {
  // A reference, so the bound must outlive the measure.
  const ValueBound& bound;
  std::size_t bytes = 0;
  int deepest = 0;

  // Both comparisons are strict: a value exactly at its limit passes.
  bool over() const { return bytes > bound.max_bytes || deepest > bound.max_depth; }

  // `depth` is the number of containers around the value, 0 at the top. Since every call starts
  // with over(), the recursion ends one level past max_depth, however deep the value nests.
  void visit(const nlohmann::json& value, int depth) {
    if (over()) return;
    switch (value.type()) {
      case nlohmann::json::value_t::object:
      case nlohmann::json::value_t::array:
        // Only containers deepen the count: [[1]] reaches 2, and the number inside adds nothing.
        deepest = std::max(deepest, depth + 1);
        // Two brackets and a comma between neighbours. The test for empty matters because size()
        // is unsigned, and 0 - 1 would wrap to a huge count.
        bytes += 2 + (value.empty() ? 0 : value.size() - 1);
        for (auto it = value.begin(); it != value.end() && !over(); ++it) {
          // The key's two quotes and its colon. {"a":true} counts 2 + 1 + 3 + 5 = 11, one more
          // than its text, since a boolean is taken at the length of "false".
          if (value.is_object()) bytes += it.key().size() + 3;
          visit(*it, depth + 1);
        }
        return;
      case nlohmann::json::value_t::string: bytes += value.get_ref<const std::string&>().size() + 2; return;
      case nlohmann::json::value_t::boolean: bytes += 5; return;
      case nlohmann::json::value_t::null: bytes += 4; return;
      default: bytes += 20; return;  // a number's text at its longest
    }
  }
};

// What a refusal calls what the event brings to its task, and how it counts.
struct TaskAddition {
  std::string_view name;
  TaskGrowth growth = TaskGrowth::None;
};

// Has no catch-all overload, so a new kind of event does not compile in std::visit until it is
// given a name and a growth here.
struct AdditionOf {
  TaskAddition operator()(const TaskCreated&) const { return {"creation", TaskGrowth::Content}; }
  TaskAddition operator()(const TitleChanged&) const { return {"title", TaskGrowth::Content}; }
  TaskAddition operator()(const DescriptionChanged&) const { return {"description", TaskGrowth::Content}; }
  // The length is compared in bytes, although the reason's own bound counts characters. A reason
  // of 1,000 bytes is still a record, one of 1,001 is content; a state without a reason is a
  // record.
  TaskAddition operator()(const StateChanged& p) const {
    // The attention reason is one slot of the task, which the next state empties.
    if (p.reason && p.reason->size() > kRecordReasonBytes) return {"state reason", TaskGrowth::Content};
    return {"state", TaskGrowth::Record};
  }
  TaskAddition operator()(const PriorityChanged&) const { return {"priority", TaskGrowth::Record}; }
  TaskAddition operator()(const AssigneeChanged&) const { return {"assignee", TaskGrowth::Content}; }
  TaskAddition operator()(const LabelAdded&) const { return {"label", TaskGrowth::Content}; }
  // Removals count as None, which check_task_room lets through, so a full task can still be made
  // smaller.
  TaskAddition operator()(const LabelRemoved&) const { return {"label removal", TaskGrowth::None}; }
  TaskAddition operator()(const InitiativeChanged&) const { return {"initiative", TaskGrowth::Content}; }
  TaskAddition operator()(const ModelChanged&) const { return {"model", TaskGrowth::Content}; }
  TaskAddition operator()(const CommentAdded&) const { return {"comment", TaskGrowth::Content}; }
  TaskAddition operator()(const CodeRefAdded&) const { return {"code reference", TaskGrowth::Content}; }
  TaskAddition operator()(const CodeRefRemoved&) const { return {"code reference removal", TaskGrowth::None}; }
  TaskAddition operator()(const SessionStarted&) const { return {"session", TaskGrowth::Record}; }
  // The session's flags only.
  TaskAddition operator()(const SessionStopped&) const { return {"session stop", TaskGrowth::None}; }
  TaskAddition operator()(const SessionPaused&) const { return {"session pause", TaskGrowth::None}; }
  TaskAddition operator()(const SessionResumed&) const { return {"session resume", TaskGrowth::None}; }
  TaskAddition operator()(const CommitRecorded&) const { return {"commit", TaskGrowth::Content}; }
  TaskAddition operator()(const PlanningSessionStarted&) const { return {"planning session", TaskGrowth::Record}; }
  // Kept in the log only; the log's own bound counts it (kMaxTaskLogBytes).
  TaskAddition operator()(const ReviewCommentAdded&) const { return {"review comment", TaskGrowth::None}; }
  TaskAddition operator()(const PrCreated&) const { return {"pull request", TaskGrowth::Content}; }
  TaskAddition operator()(const Merged&) const { return {"merge", TaskGrowth::Record}; }
  TaskAddition operator()(const Rebased&) const { return {"rebase", TaskGrowth::None}; }
  TaskAddition operator()(const NumberAssigned&) const { return {"number", TaskGrowth::Record}; }
  TaskAddition operator()(const ToolCallResolved&) const { return {"tool call", TaskGrowth::Record}; }
};

// The single source of the classification: task_growth and check_task_room both ask it, so they
// cannot disagree about an event.
TaskAddition addition_of(const EventPayload& payload) { return std::visit(AdditionOf{}, payload); }

}  // namespace

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character. "é" is the bytes C3 A9, of which
    // only the first is counted.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool within_bound(const ContentBound& bound, std::string_view text) {
  // No text has more code points than bytes: they are counted only past the bound.
  if (text.size() <= bound.max) return true;
  // A text of 1,500 bytes with 900 code points passes a bound of 1,000 characters here, but fails
  // one of 1,000 bytes.
  return bound.unit == BoundUnit::Characters && count_code_points(text) <= bound.max;
}

std::string cut_to_bound(const ContentBound& bound, std::string text) {
  if (within_bound(bound, text)) return text;
  constexpr std::string_view kEllipsis = "…";
  // Keep as many code points (or bytes) as leave room for the ellipsis, then step
  // back to the start of a character.
  std::size_t keep = 0;
  // Stops at the first byte of character number `max`, which leaves max - 1 characters and one
  // place for the ellipsis. With a bound of 3, "abcd" stops at "c" and becomes "ab…".
  if (bound.unit == BoundUnit::Characters) {
    for (std::size_t points = 0; keep < text.size(); ++keep) {
      if ((static_cast<unsigned char>(text[keep]) & 0xC0) != 0x80 && ++points == bound.max) break;
    }
  } else {
    // The ellipsis takes three bytes in UTF-8, so a bound of 1,000 starts at 997 and a bound of 3
    // or less keeps no text. Reading text[keep] stays in range because the text is longer than the
    // bound.
    keep = bound.max > kEllipsis.size() ? bound.max - kEllipsis.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  text.resize(keep);
  return text + std::string(kEllipsis);
}

void fit_commit_record(CommitRecord& commit) {
  commit.message = cut_to_bound(kCommitMessageBound, std::move(commit.message));
  commit.author = cut_to_bound(kCommitAuthorBound, std::move(commit.author));
  // The list is shortened before long paths are dropped, so later files do not move up. With
  // 10,001 files and one overlong path among the first 10,000, 9,999 remain.
  if (commit.files.size() > kCommitFilesBound.max) commit.files.resize(kCommitFilesBound.max);
  // An overlong path is dropped whole, since a cut one would name a different file.
  std::erase_if(commit.files, [](const std::string& file) { return !within_bound(kCommitFileBound, file); });
  commit.committed_at = std::clamp(commit.committed_at, kCommitTimeBound.min, kCommitTimeBound.max);
}

std::string over_bound_text(std::string_view name, const ContentBound& bound) {
  return std::string(name) + " is longer than " + std::to_string(bound.max) + " " + std::string(unit_name(bound.unit));
}

std::string out_of_range_text(const NumberBound& bound) {
  return std::string(bound.field) + " is outside its range of " + std::to_string(bound.min) + " to " +
         std::to_string(bound.max);
}

std::optional<std::string> value_refusal_of(const ValueBound& bound, const nlohmann::json& value) {
  ValueMeasure measure{bound};
  measure.visit(value, 0);
  // The walk stops once either limit is passed, so the byte count may be partial by then. If one
  // container passes both, the depth is the one reported.
  if (measure.deepest > bound.max_depth) {
    return std::string(bound.field) + " nests deeper than " + std::to_string(bound.max_depth) + " levels";
  }
  if (measure.bytes > bound.max_bytes) {
    return std::string(bound.field) + " is longer than " + std::to_string(bound.max_bytes) + " bytes";
  }
  return std::nullopt;
}

Result<void> check_bound(const ContentBound& bound, std::string_view text) {
  if (within_bound(bound, text)) return {};
  return over_bound(bound.field, bound);
}

Result<void> check_payload_bounds(const EventPayload& payload) {
  // The generic lambda is compiled for each payload type, so every event is checked against the
  // bounds its own shape declares.
  auto refusal = std::visit([](const auto& fields) { return json_detail::record_over_bound(fields); }, payload);
  if (refusal) return std::unexpected(Error::other(std::move(*refusal)));
  return {};
}

TaskGrowth task_growth(const EventPayload& payload) { return addition_of(payload).growth; }

bool grows_task(const EventPayload& payload) { return task_growth(payload) != TaskGrowth::None; }

Result<void> check_task_room(std::int64_t task_number, std::size_t before_bytes, std::size_t after_bytes,
                             const EventPayload& payload) {
  const TaskAddition addition = addition_of(payload);
  const bool record = addition.growth == TaskGrowth::Record;
  const std::size_t most = record ? kMaxStoredTaskBytes : kMaxTaskBytes;
  // Any one condition lets the event through. Growth from 249,900 to 250,100 bytes is refused as
  // content but passes as a record, whose limit is 266,384. A task already at 255,000 still
  // accepts a shorter description, because the result is no larger than before.
  if (after_bytes <= most || after_bytes <= before_bytes || addition.growth == TaskGrowth::None) return {};
  return std::unexpected(Error::other("task " + std::to_string(task_number) + " is full: a task holds at most " +
                                      std::to_string(most) + " bytes" +
                                      (record ? " with the program's own records" : "") + ", and this " +
                                      std::string(addition.name) + " would take it past that"));
}

bool is_hex_colour(std::string_view text) {
  // A "#" with three or six digits. This test also keeps front() below from being called on an
  // empty text.
  if (text.size() != 4 && text.size() != 7) return false;
  if (text.front() != '#') return false;
  for (const char c : text.substr(1)) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

}  // namespace corvanite
