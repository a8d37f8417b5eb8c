#include "store/transcript_locator.h"

#include <string>

#include "store/data_dir.h"
#include "util/home_dir.h"

namespace corvanite {

std::optional<std::filesystem::path> find_agent_transcript(std::string_view session_id) {
  if (!is_plain_path_component(session_id)) return std::nullopt;
  const auto home = home_dir();
  if (!home) return std::nullopt;
  const std::string file_name = std::string(session_id) + ".jsonl";
  // Listed with error codes throughout: a folder that cannot be read ends the search.
  std::error_code error;
  for (std::filesystem::directory_iterator entry(*home / ".claude" / "projects", error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code missing;
    std::filesystem::path candidate = entry->path() / file_name;
    if (std::filesystem::exists(candidate, missing)) return candidate;
  }
  return std::nullopt;
}

bool agent_transcript_exists(std::string_view session_id) {
  return find_agent_transcript(session_id).has_value();
}

}  // namespace corvanite
