// The agent's session transcripts: merging the live JSON-lines file into a gzip
// archive in the project's folder, reading it back, the transcript cursor (the
// uuid of the newest line) and slices of displayed lines between two cursors.
// The live file is the agent's, read as data (untrusted_file.h): never through a
// link, never a pipe, and, like the archive, read and written in pieces through
// bounded buffers, never whole. What lies past the bounds below is left out, and
// the archive says so in its notes. Plain file work with no state between calls:
// safe from any thread, but two archives of one session must not be written at the
// same time.
#pragma once

#include <cstddef>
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

// The bounds of one transcript, live or archived. A line is one entry of the
// agent's; the longest it writes hold an attached image or document in base64 (a
// few MB), so a line beyond 16 MiB is no entry of its and is passed over. A long
// session's transcript runs to tens of MB and its lines to tens of thousands: 256 MiB
// and a million lines leave room for far longer ones, while bounding what one read
// costs (each line's identity is kept for the merge, a few dozen bytes) and the
// archive on disk (at most that text, compressed). What lies past them is not read.
inline constexpr std::size_t kTranscriptLineBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kTranscriptTextBytes = 256 * 1024 * 1024;
inline constexpr std::size_t kTranscriptLines = 1'000'000;

// The uuid of the newest line of the live transcript that is JSON and has one.
std::optional<std::string> last_transcript_uuid(std::string_view session_id);

// The archive's text; none when it is missing, unreadable, not gzip or not UTF-8.
std::optional<std::string> read_transcript_archive(std::string_view project_id, std::string_view session_id);

// Merges the live transcript into the archive (archive lines first, de-duplicated by
// uuid, or by text for lines without one) and writes the archive anew. Without a
// live transcript, or with one that is not UTF-8, nothing is written and it
// succeeds; a session id that is not one plain path component is refused. Its
// value is the notes of what was left out, each a sentence for a warning line: a
// live transcript that is not a regular file (a link, a pipe), lines beyond the
// bounds, an archive already full (which then stays as it is).
Result<std::vector<std::string>> archive_transcript(std::string_view project_id, std::string_view session_id);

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

// The lines (trimmed, none empty) of the text that slices and usage read: the
// archive when it can be read, else the live transcript, else none. When the archive
// turns out damaged part-way, `restart` is called and the live transcript's lines
// follow: the caller drops what it was given before.
void for_each_session_transcript_line(std::string_view project_id, std::string_view session_id,
                                      const std::function<void()>& restart,
                                      const std::function<void(std::string_view)>& fn);

}  // namespace corvanite
