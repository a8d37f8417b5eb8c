// Finds the live transcript that the coding agent writes for a session: the file
// <session id>.jsonl in one of the folders of ~/.claude/projects/, and names the
// folder the agent writes for a working folder. The agent owns those folders and
// may put anything there: a folder or file is looked at without following a link,
// and what is found is a place to read as data (untrusted_file.h). This only looks.
// Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/untrusted_file.h"

namespace corvanite {

// The session's live transcript beneath ~/.claude/projects, from the first folder
// (in listing order, links to folders passed over) that holds something of its name
// (a link or a pipe there counts: reading it is what refuses it); none without a
// home folder, when the folder cannot be listed, when no folder holds the file, or
// when the session id is not one plain path component.
std::optional<UntrustedPath> find_live_transcript(std::string_view session_id);
// Its path.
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
