// Finds the live transcript that the coding agent writes for a session: the file
// <session id>.jsonl in one of the folders of ~/.claude/projects/. The agent owns
// those files; this only looks. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvanite {

// The path of the session's live transcript, from the first folder (in listing
// order) that holds it; none without a home folder, when the folder cannot be
// listed, when no folder holds the file, or when the session id is not one plain
// path component.
std::optional<std::filesystem::path> find_agent_transcript(std::string_view session_id);
bool agent_transcript_exists(std::string_view session_id);

}  // namespace corvanite
