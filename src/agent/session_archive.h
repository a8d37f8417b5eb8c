// What follows the end of an agent session (a pause, the process's exit, or a
// session lost when the application closed): the commits the agent made in the
// task's worktrees are recorded as `commit_recorded` events, the agent's live
// transcript is merged into the project's archive, and the transcript cursor for
// the caller's session event is read. Safe from any thread; the store lock is
// taken per store step and never held while git runs or a transcript is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/store_cache.h"
#include "util/guarded.h"

namespace corvanite {

// Never fails: a problem with the commits or the archive, and each note of what the
// archive left out, becomes one line on standard error ("commit capture warning
// (task {}): {}", "transcript archive warning (session {}): {}") and the next part
// runs all the same. Returns the uuid of the live transcript's newest line, none
// without one.
std::optional<std::string> archive_session_transcript(Guarded<StoreCache>& db, std::string_view project_id,
                                                      std::string_view task_id, std::string_view session_id);

// archive_transcript, its failure and each of its notes written as a line
// "transcript archive warning ({about}): {}".
void archive_transcript_reporting(std::string_view project_id, std::string_view session_id, std::string_view about);

}  // namespace corvanite
