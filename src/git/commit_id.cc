#include "git/commit_id.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace corvanite {

Result<void> validate_commit_id(std::string_view sha) {
  const bool hex_only = std::ranges::all_of(
      sha, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  if (sha.size() < 4 || sha.size() > 64 || !hex_only) {
    return std::unexpected(Error::git("invalid commit id: " + std::string(sha)));
  }
  return {};
}

}  // namespace corvanite
