#include "model/content_bounds.h"

#include <string>
#include <type_traits>
#include <variant>

#include "util/text.h"

namespace corvanite {

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

Result<void> check_text_bound(std::string_view field, std::string_view text, std::size_t max_chars) {
  // No text of more code points than bytes: the count is needed only past the bound.
  if (text.size() <= max_chars || count_code_points(text) <= max_chars) return {};
  return std::unexpected(
      Error::other(std::string(field) + " is longer than " + std::to_string(max_chars) + " characters"));
}

bool code_ref_path_within_bound(std::string_view path) { return path.size() <= kMaxCodeRefPathBytes; }

Result<void> check_code_ref_path_bound(std::string_view field, std::string_view path) {
  if (code_ref_path_within_bound(path)) return {};
  return std::unexpected(
      Error::other(std::string(field) + " is longer than " + std::to_string(kMaxCodeRefPathBytes) + " bytes"));
}

Result<void> check_title_bound(std::string_view title) { return check_text_bound("title", title, kMaxTitleChars); }

Result<void> check_description_bound(std::string_view description) {
  return check_text_bound("description", description, kMaxDescriptionChars);
}

Result<void> check_comment_bound(std::string_view body) { return check_text_bound("comment", body, kMaxCommentChars); }

Result<void> check_label_bound(std::string_view name) { return check_text_bound("label", name, kMaxLabelNameChars); }

Result<void> check_payload_bounds(const EventPayload& payload) {
  return std::visit(
      [](const auto& fields) -> Result<void> {
        using Fields = std::decay_t<decltype(fields)>;
        if constexpr (std::is_same_v<Fields, TaskCreated> || std::is_same_v<Fields, TitleChanged>) {
          return check_title_bound(fields.title);
        } else if constexpr (std::is_same_v<Fields, DescriptionChanged>) {
          return check_description_bound(fields.description);
        } else if constexpr (std::is_same_v<Fields, CommentAdded>) {
          return check_comment_bound(fields.body);
        } else if constexpr (std::is_same_v<Fields, ReviewCommentAdded>) {
          return check_text_bound("review comment", fields.body, kMaxCommentChars);
        } else if constexpr (std::is_same_v<Fields, LabelAdded> || std::is_same_v<Fields, LabelRemoved>) {
          return check_label_bound(fields.label);
        } else {
          return {};
        }
      },
      payload);
}

Result<void> check_recorded_payload_bounds(const EventPayload& payload) {
  if (const auto* added = std::get_if<CodeRefAdded>(&payload)) {
    return check_code_ref_path_bound("code reference path", added->code_ref.path);
  }
  return check_payload_bounds(payload);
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
