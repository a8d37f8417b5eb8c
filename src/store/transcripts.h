// The agent's session transcripts: merging the live JSON-lines file into a gzip
// archive in the project's folder, reading it back, the transcript cursor (the
// uuid of the newest line) and slices of displayed lines between two cursors.
// Plain file work with no state between calls: safe from any thread, but two
// archives of one session must not be written at the same time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanite {

// One displayed transcript entry.
struct TranscriptLine {
  std::optional<std::string> uuid;
  std::string role;  // the message's role, else the line's "type", else "unknown"
  std::string text;  // the readable text of the message; may be empty
  std::optional<std::string> timestamp;

  bool operator==(const TranscriptLine&) const = default;
};

// The uuid of the newest line of the live transcript that is JSON and has one.
std::optional<std::string> last_transcript_uuid(std::string_view session_id);

// The decompressed archive; none when it is missing, unreadable, not gzip or not UTF-8.
std::optional<std::string> read_transcript_archive(std::string_view project_id, std::string_view session_id);

// Merges the live transcript into the archive (archive lines first, de-duplicated by
// uuid, or by text for lines without one) and writes the archive whole. Without a
// live transcript nothing is written and it succeeds; a session id that is not one
// plain path component is refused.
Result<void> archive_transcript(std::string_view project_id, std::string_view session_id);

// Archives when the live file is at least as new as the archive; reports nothing.
void refresh_transcript_archive(std::string_view project_id, std::string_view session_id);

// One line as a displayed entry; none for a blank line or one that is not JSON.
std::optional<TranscriptLine> parse_transcript_line(std::string_view line);

// The entries after `from` (exclusive) up to `to` (inclusive) of the session's
// archive, or of its live transcript when there is no archive. An unknown `from`
// means the beginning, an unknown `to` the end. A message of the user's that only
// mentions a launch's prompt file shows the prompt the agent attached for it. Always
// succeeds.
Result<std::vector<TranscriptLine>> slice_transcript(std::string_view project_id, std::string_view session_id,
                                                     std::optional<std::string_view> from,
                                                     std::optional<std::string_view> to);

// The live transcript read whole; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_live_transcript(std::string_view session_id);

// The text that slices and usage read: the archive when it can be read, else the
// live transcript, else the empty text.
std::string session_transcript_text(std::string_view project_id, std::string_view session_id);

// The same text handed to `fn` in runs of whole lines, without holding a live
// transcript whole: the archive in one run, else the live file read once through a
// small buffer. False when the live file turns out unreadable or not UTF-8 part-way:
// the caller then drops the runs it was given, as if there were no transcript.
bool for_each_session_transcript_run(std::string_view project_id, std::string_view session_id,
                                     const std::function<void(std::string_view)>& fn);

// The archive merge itself: the kept lines of `archive` and then of `live`, trimmed
// and joined by "\n".
std::string merge_transcript_lines(std::string_view archive, std::string_view live);

}  // namespace corvanite
