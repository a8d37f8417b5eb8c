/*
 * Tests commit id text in two ways: one accepts abbreviated ids and returns an error otherwise,
 * the other answers only whether the text is a whole id.
 */
#include "git/commit_id.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace corvanite {

Result<void> validate_commit_id(std::string_view sha) {
  const bool hex_only = std::ranges::all_of(
      sha, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  // An empty string passes the digit test, so the length test refuses it.
  if (sha.size() < 4 || sha.size() > 64 || !hex_only) {
    return std::unexpected(Error::git("invalid commit id: " + std::string(sha)));
  }
  return {};
}

bool is_full_object_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace corvanite
