/*
 * Maps a session id to a transcript path by scanning the project folders, and a working folder to
 * the project folder name it gets. The three lookups share one scan and differ only in what they
 * return. The naming path resolves links first, then turns the text into UTF-16 units, since both
 * the dashes and the hash count units, not bytes.
 */
#include "store/transcript_locator.h"

#include <cstdint>
#include <string>
#include <vector>

#include "store/data_dir.h"
#include "util/home_dir.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// The path's UTF-16 units, as the agent's runtime holds the text (ill-formed
// UTF-8 as U+FFFD).
std::vector<char16_t> utf16_units(std::string_view text) {
  std::vector<char16_t> units;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const Utf8Step step = utf8_step(p, end);
    char32_t code_point = 0xFFFD;
    if (step.valid) {
      static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      // The mask is picked by sequence length and strips the length bits of the lead byte: C3 A9
      // gives 3, then (3 << 6) | 0x29 = U+00E9.
      code_point = p[0] & kLeadMask[step.length];
      for (std::size_t i = 1; i < step.length; ++i) code_point = (code_point << 6) | (p[i] & 0x3F);
    }
    if (code_point > 0xFFFF) {
      // Beyond 0xFFFF a character takes two units, so it becomes two dashes in a name: U+1F600
      // leaves 0xF600, giving D83D and DE00.
      code_point -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code_point));
    }
    p += step.length;
  }
  return units;
}

// Digits come out lowest first, so each goes in front: 1295 gives "zz". The do-while makes 0 yield
// "0", not an empty string.
std::string base36(std::uint32_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value != 0);
  return digits;
}

}  // namespace

std::optional<UntrustedPath> find_live_transcript(std::string_view session_id) {
  if (!is_plain_path_component(session_id)) return std::nullopt;
  const auto home = home_dir();
  if (!home) return std::nullopt;
  const std::filesystem::path projects = *home / ".claude" / "projects";
  const std::string file_name = std::string(session_id) + ".jsonl";
  // Listed with error codes throughout: a folder that cannot be read ends the search.
  std::error_code error;
  for (std::filesystem::directory_iterator entry(projects, error), end; !error && entry != end;
       entry.increment(error)) {
    UntrustedPath candidate{projects, entry->path().filename() / file_name};
    if (untrusted_entry_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_agent_transcript(std::string_view session_id) {
  const auto found = find_live_transcript(session_id);
  if (!found) return std::nullopt;
  return found->full();
}

bool agent_transcript_exists(std::string_view session_id) {
  return find_agent_transcript(session_id).has_value();
}

std::string agent_project_folder_name(std::string_view working_folder) {
  constexpr std::size_t kLongestName = 200;
  const std::vector<char16_t> units = utf16_units(working_folder);
  std::string name;
  std::int32_t hash = 0;
  for (const char16_t unit : units) {
    const bool plain = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9');
    name.push_back(plain ? static_cast<char>(unit) : '-');
    // Multiplied as unsigned so that overflow wraps; in signed arithmetic it would be undefined.
    hash = static_cast<std::int32_t>(static_cast<std::uint32_t>(hash) * 31u + unit);
  }
  if (name.size() <= kLongestName) return name;
  // Negated as unsigned because the lowest value, -2147483648, has no positive int32 counterpart.
  const std::uint32_t magnitude = hash < 0 ? 0u - static_cast<std::uint32_t>(hash) : static_cast<std::uint32_t>(hash);
  return name.substr(0, kLongestName) + "-" + base36(magnitude);
}

std::optional<std::filesystem::path> agent_transcript_folder(const std::filesystem::path& working_folder) {
  const auto home = home_dir();
  if (!home) return std::nullopt;
  std::error_code unresolved;
  std::filesystem::path seen = std::filesystem::canonical(working_folder, unresolved);
  // A folder that cannot be resolved, such as a deleted one, is named from the path as given.
  if (unresolved) seen = working_folder;
  return *home / ".claude" / "projects" / agent_project_folder_name(seen.string());
}

}  // namespace corvanite
