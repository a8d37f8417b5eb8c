// How much a task may take in: what an agent writes through the MCP tools, what other
// installations' events bring, and so what this installation records itself, since
// those installations hold its events to the same bounds. Beyond these sizes the page
// could no longer show a task at speed, so every place where such content enters
// checks it here, and the page is built for the largest that passes. Lengths of text
// are counted in Unicode code points, a path in bytes. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "model/event_payload.h"
#include "util/error.h"

namespace corvanite {

inline constexpr std::size_t kMaxTitleChars = 1'000;
inline constexpr std::size_t kMaxDescriptionChars = 100'000;
inline constexpr std::size_t kMaxCommentChars = 100'000;  // a comment's or a review comment's body
inline constexpr std::size_t kMaxLabelNameChars = 100;
inline constexpr std::size_t kMaxCodeRefPathBytes = 4'096;
// The code tree's levels, its top level (the repositories) included.
inline constexpr std::size_t kMaxCodeTreeDepth = 64;

// The code points of UTF-8 text (every byte that does not continue a sequence).
std::size_t count_code_points(std::string_view text);

// Fails with "{field} is longer than {max_chars} characters" when the text is.
Result<void> check_text_bound(std::string_view field, std::string_view text, std::size_t max_chars);
// Fails with "{field} is longer than 4096 bytes" when the code reference path is.
Result<void> check_code_ref_path_bound(std::string_view field, std::string_view path);
bool code_ref_path_within_bound(std::string_view path);

// The texts of a task each with its bound, failing as check_text_bound does under the
// field's name: "title", "description", "comment", "label".
Result<void> check_title_bound(std::string_view title);
Result<void> check_description_bound(std::string_view description);
Result<void> check_comment_bound(std::string_view body);
Result<void> check_label_bound(std::string_view name);

// The first field of the payload that is over its bound, as the error that names
// it. A code reference's path is not checked here: a stored reference with a longer
// path is kept, and only left out of the code tree.
Result<void> check_payload_bounds(const EventPayload& payload);

// What this installation records itself: the bounds of check_payload_bounds, which
// every other installation of a shared project holds its events to (so that none
// refuses what this one pushes), and a new code reference's path, which fails with
// "code reference path is longer than 4096 bytes".
Result<void> check_recorded_payload_bounds(const EventPayload& payload);

// Whether the text is a colour as "#rgb" or "#rrggbb" (hex digits of either case):
// the only form a label colour from outside is taken in.
bool is_hex_colour(std::string_view text);

}  // namespace corvanite
