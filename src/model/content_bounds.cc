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
  return "";
}

std::unexpected<Error> over_bound(std::string_view name, const ContentBound& bound) {
  return std::unexpected(Error::other(over_bound_text(name, bound)));
}

// The depth and the compact text's bytes of a value, counted until either is past
// the bound; strings count by their bytes, without their escapes.
struct ValueMeasure {
  const ValueBound& bound;
  std::size_t bytes = 0;
  int deepest = 0;

  bool over() const { return bytes > bound.max_bytes || deepest > bound.max_depth; }

  void visit(const nlohmann::json& value, int depth) {
    if (over()) return;
    switch (value.type()) {
      case nlohmann::json::value_t::object:
      case nlohmann::json::value_t::array:
        deepest = std::max(deepest, depth + 1);
        bytes += 2 + (value.empty() ? 0 : value.size() - 1);
        for (auto it = value.begin(); it != value.end() && !over(); ++it) {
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

// What the task refusal calls what the event brings.
std::string_view growth_name(const EventPayload& payload) {
  if (std::holds_alternative<CommentAdded>(payload)) return "comment";
  if (std::holds_alternative<CodeRefAdded>(payload)) return "code reference";
  if (std::holds_alternative<LabelAdded>(payload)) return "label";
  if (std::holds_alternative<CommitRecorded>(payload)) return "commit";
  if (std::holds_alternative<TitleChanged>(payload)) return "title";
  if (std::holds_alternative<DescriptionChanged>(payload)) return "description";
  return "pull request";
}

}  // namespace

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool within_bound(const ContentBound& bound, std::string_view text) {
  // No text has more code points than bytes: they are counted only past the bound.
  if (text.size() <= bound.max) return true;
  return bound.unit == BoundUnit::Characters && count_code_points(text) <= bound.max;
}

std::string cut_to_bound(const ContentBound& bound, std::string text) {
  if (within_bound(bound, text)) return text;
  constexpr std::string_view kEllipsis = "…";
  // Keep as many code points (or bytes) as leave room for the ellipsis, then step
  // back to the start of a character.
  std::size_t keep = 0;
  if (bound.unit == BoundUnit::Characters) {
    for (std::size_t points = 0; keep < text.size(); ++keep) {
      if ((static_cast<unsigned char>(text[keep]) & 0xC0) != 0x80 && ++points == bound.max) break;
    }
  } else {
    keep = bound.max > kEllipsis.size() ? bound.max - kEllipsis.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  text.resize(keep);
  return text + std::string(kEllipsis);
}

void fit_commit_record(CommitRecord& commit) {
  commit.message = cut_to_bound(kCommitMessageBound, std::move(commit.message));
  commit.author = cut_to_bound(kCommitAuthorBound, std::move(commit.author));
  if (commit.files.size() > kCommitFilesBound.max) commit.files.resize(kCommitFilesBound.max);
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
  auto refusal = std::visit([](const auto& fields) { return json_detail::record_over_bound(fields); }, payload);
  if (refusal) return std::unexpected(Error::other(std::move(*refusal)));
  return {};
}

bool grows_task(const EventPayload& payload) {
  return std::holds_alternative<CommentAdded>(payload) || std::holds_alternative<CodeRefAdded>(payload) ||
         std::holds_alternative<LabelAdded>(payload) || std::holds_alternative<CommitRecorded>(payload) ||
         std::holds_alternative<PrCreated>(payload) || std::holds_alternative<TitleChanged>(payload) ||
         std::holds_alternative<DescriptionChanged>(payload);
}

Result<void> check_task_room(std::int64_t task_number, std::size_t before_bytes, std::size_t after_bytes,
                             const EventPayload& payload) {
  if (after_bytes <= kMaxTaskBytes || after_bytes <= before_bytes || !grows_task(payload)) return {};
  return std::unexpected(Error::other("task " + std::to_string(task_number) + " is full: a task holds at most " +
                                      std::to_string(kMaxTaskBytes) + " bytes, and this " +
                                      std::string(growth_name(payload)) + " would take it past that"));
}

bool is_hex_colour(std::string_view text) {
  if (text.size() != 4 && text.size() != 7) return false;
  if (text.front() != '#') return false;
  for (const char c : text.substr(1)) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

}  // namespace corvanite
