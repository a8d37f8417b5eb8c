// Finds the live transcript that the coding agent writes for a session: the file
// <session id>.jsonl in one of the folders of ~/.claude/projects/, and names the
// folder the agent writes for a working folder. The agent owns those files; this
// only looks. Safe from any thread.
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

// The folder's name as the agent gives it under ~/.claude/projects: every UTF-16
// unit of the path that is not an ASCII letter or digit becomes "-"; a name longer
// than 200 units keeps its first 200 and gets "-" and a base-36 hash of the whole
// path (the 32-bit "h * 31 + unit" over its UTF-16 units, as a magnitude).
std::string agent_project_folder_name(std::string_view working_folder);

// ~/.claude/projects/<that name> for the working folder as the agent sees it (its
// links resolved); none without a home folder.
std::optional<std::filesystem::path> agent_transcript_folder(const std::filesystem::path& working_folder);

}  // namespace corvanite
