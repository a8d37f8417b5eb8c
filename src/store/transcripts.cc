#include "store/transcripts.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "store/data_dir.h"
#include "store/prompt_mention.h"
#include "store/transcript_locator.h"
#include "util/file_io.h"
#include "util/gzip.h"
#include "util/json_view.h"
#include "util/line_splitter.h"
#include "util/text.h"
#include "util/untrusted_file.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// The readable text of a message's "content": a string as it is, an array as its
// text pieces and tool markers joined by "\n", anything else as "".
std::string content_text(const JsonView& content) {
  if (auto text = content.string()) return std::move(*text);
  std::string joined;
  bool first = true;
  content.for_each_element([&](const JsonView& block) {
    std::optional<std::string> piece;
    const std::optional<std::string> type = block.member("type").string();
    if (type == "text") {
      piece = block.member("text").string();
    } else if (type == "tool_use") {
      piece = "[tool: " + block.member("name").string().value_or("tool") + "]";
    } else if (type == "tool_result") {
      piece = "[tool result]";
    }
    if (!piece) return;
    if (!first) joined += '\n';
    joined += *piece;
    first = false;
  });
  return joined;
}

TranscriptLine displayed_entry(const JsonView& root) {
  const JsonView message = root.member("message");
  TranscriptLine entry;
  entry.uuid = root.member("uuid").string();
  entry.timestamp = root.member("timestamp").string();
  entry.role = message.member("role").string().or_else([&] { return root.member("type").string(); }).value_or("unknown");
  if (const JsonView content = message.member("content")) entry.text = content_text(content);
  return entry;
}

struct FileAttachment {
  std::string filename;
  std::string text;  // as the agent read it
};

// The file the agent attached to a message of the user's, which it records as a
// line of its own after the message; none for any other line.
std::optional<FileAttachment> file_attachment(const JsonView& root) {
  const JsonView attachment = root.member("attachment");
  if (root.member("type").string() != "attachment" || attachment.member("type").string() != "file") {
    return std::nullopt;
  }
  auto filename = attachment.member("filename").string();
  auto text = attachment.member("content").member("file").member("content").string();
  if (!filename || !text) return std::nullopt;
  return FileAttachment{std::move(*filename), std::move(*text)};
}

// The displayed entries of a transcript, line by line. A mention of the launch's
// prompt file shows the prompt the agent attached after it, as the file is gone once
// the session ends; without that attachment the message shows as it is.
class DisplayedEntries {
 public:
  void add(std::string_view line) {
    if (!document_.parse(line)) return;
    const JsonView root = document_.root();
    TranscriptLine entry = displayed_entry(root);
    if (entry.role == "user") {
      if (auto file = mentioned_prompt_file(entry.text)) awaiting_prompt_[std::move(*file)] = entries_.size();
    } else if (!awaiting_prompt_.empty()) {
      if (auto attached = file_attachment(root)) {
        if (const auto found = awaiting_prompt_.find(attached->filename); found != awaiting_prompt_.end()) {
          entries_[found->second].text = std::move(attached->text);
          awaiting_prompt_.erase(found);
        }
      }
    }
    entries_.push_back(std::move(entry));
  }
  std::vector<TranscriptLine> take() { return std::move(entries_); }

 private:
  std::vector<TranscriptLine> entries_;
  std::unordered_map<std::string, std::size_t> awaiting_prompt_;  // mentioned file -> its entry
  JsonDocument document_;
};

// How a read of one transcript ended.
enum class ReadEnd {
  Whole,     // to its end, or to the bounds
  Stopped,   // the caller stopped it
  Missing,   // no such file
  Refused,   // not a regular file, or unreadable
  Damaged,   // not gzip, damaged, or not UTF-8
};

struct TranscriptRead {
  ReadEnd end = ReadEnd::Whole;
  std::string refusal;         // why, when Refused
  std::size_t long_lines = 0;  // lines beyond kTranscriptLineBytes, passed over
  bool cut = false;            // it held more than kTranscriptTextBytes or kTranscriptLines
};

TranscriptRead read_ended(ReadEnd end, std::string refusal = {}) {
  TranscriptRead read;
  read.end = end;
  read.refusal = std::move(refusal);
  return read;
}

using LineFn = std::function<bool(std::string_view)>;

// The lines of a transcript read in pieces, within the bounds: each trimmed, none
// empty, every one UTF-8 (a line that is not ends the read as Damaged; a line feed
// never lies inside a UTF-8 sequence, so lines are checked one by one).
class BoundedTranscriptLines {
 public:
  explicit BoundedTranscriptLines(const LineFn& fn) : fn_(fn) {}

  // False once the read is to end: stopped, damaged, or at a bound.
  bool feed(std::string_view piece) {
    if (bytes_ + piece.size() > kTranscriptTextBytes) {
      // The line cut at the bound is no line: it is never finished.
      piece = piece.substr(0, kTranscriptTextBytes - bytes_);
      read_.cut = true;
    }
    bytes_ += piece.size();
    const bool go_on = splitter_.feed(piece, [&](std::string_view line) { return take(line); });
    return go_on && !read_.cut;
  }

  TranscriptRead finish() {
    if (!read_.cut && read_.end == ReadEnd::Whole) {
      (void)splitter_.finish([&](std::string_view line) { return take(line); });  // its end is told by read_
    }
    read_.long_lines = splitter_.long_lines();
    return read_;
  }

  void end_as(ReadEnd end) { read_.end = end; }

 private:
  bool take(std::string_view line) {
    line = trim_white_space(line);
    if (line.empty()) return true;
    if (!is_valid_utf8(line)) {
      read_.end = ReadEnd::Damaged;
      return false;
    }
    if (lines_ == kTranscriptLines) {
      read_.cut = true;
      return false;
    }
    ++lines_;
    if (fn_(line)) return true;
    read_.end = ReadEnd::Stopped;
    return false;
  }

  const LineFn& fn_;
  LineSplitter splitter_{kTranscriptLineBytes};
  TranscriptRead read_;
  std::size_t bytes_ = 0;
  std::size_t lines_ = 0;
};

constexpr std::size_t kReadPieceBytes = 256 * 1024;

TranscriptRead read_live_lines(UntrustedFile& live, const LineFn& fn) {
  BoundedTranscriptLines lines(fn);
  std::array<char, kReadPieceBytes> piece;
  for (;;) {
    const auto got = live.read(piece);
    if (!got) return read_ended(ReadEnd::Refused, got.error().message);
    if (*got == 0 || !lines.feed(std::string_view(piece.data(), *got))) break;
  }
  return lines.finish();
}

// The session's live transcript, opened as data; Missing or Refused as the read's end.
std::expected<UntrustedFile, TranscriptRead> open_live(std::string_view session_id) {
  const auto place = find_live_transcript(session_id);
  if (!place) return std::unexpected(read_ended(ReadEnd::Missing));
  auto live = open_untrusted_file(*place);
  if (live) return std::move(*live);
  if (live.error().reason == FileRefusal::Reason::Missing) return std::unexpected(read_ended(ReadEnd::Missing));
  return std::unexpected(read_ended(ReadEnd::Refused, std::move(live.error().message)));
}

TranscriptRead read_live_lines(std::string_view session_id, const LineFn& fn) {
  auto live = open_live(session_id);
  if (!live) return std::move(live.error());
  return read_live_lines(*live, fn);
}

TranscriptRead read_archive_lines(std::string_view project_id, std::string_view session_id, const LineFn& fn) {
  const auto path = transcript_path(project_id, session_id);
  if (!path) return read_ended(ReadEnd::Missing);
  BoundedTranscriptLines lines(fn);
  GzipReader gzip;
  bool more = true;
  const auto read = read_file_in_chunks(*path, [&](std::string_view compressed) {
    more = gzip.feed(compressed, [&](std::string_view text) { return lines.feed(text); });
    return more;
  });
  if (!read) {
    std::error_code error;
    return read_ended(std::filesystem::exists(*path, error) ? ReadEnd::Refused : ReadEnd::Missing);
  }
  // Read to its end, the data must end where a gzip member does.
  if (gzip.damaged() || (more && !gzip.complete())) lines.end_as(ReadEnd::Damaged);
  return lines.finish();
}

// The notes of what a read of `what` left out.
void note_left_out(const TranscriptRead& read, std::string_view what, std::vector<std::string>& notes) {
  if (read.long_lines > 0) {
    notes.push_back(std::to_string(read.long_lines) + " line(s) of " + std::string(what) + " longer than " +
                    std::to_string(kTranscriptLineBytes) + " bytes were left out");
  }
  if (read.cut) {
    notes.push_back("what " + std::string(what) + " holds past " + std::to_string(kTranscriptTextBytes) + " bytes or " +
                    std::to_string(kTranscriptLines) + " lines was left out");
  }
}

// The merge of an archive: each line kept unless one with its uuid (or, without one,
// its text) was kept before, the kept lines joined by "\n" and compressed into the
// archive's new file as they come. A line's identity is kept as a 64-bit hash: a
// collision, which only the agent could contrive, would drop a line of its own
// transcript and nothing else.
class TranscriptMerge {
 public:
  explicit TranscriptMerge(GzipWriter& out) : out_(out) {}

  // False once the archive is full (it then keeps no further line) or a write failed.
  bool add(std::string_view line) {
    std::optional<std::string> uuid;
    if (document_.parse(line)) uuid = document_.root().member("uuid").string();
    const std::uint64_t identity = std::hash<std::string_view>{}(uuid ? std::string_view(*uuid) : line);
    if (!(uuid ? seen_uuids_ : seen_lines_).insert(identity).second) return true;
    if (lines_ == kTranscriptLines || bytes_ + line.size() + 1 > kTranscriptTextBytes) {
      full_ = true;
      return false;
    }
    if (lines_ > 0) pending_ += '\n';
    pending_ += line;
    ++lines_;
    bytes_ += line.size() + 1;
    return pending_.size() < kReadPieceBytes || flush();
  }

  bool full() const { return full_; }

  Result<void> finish() {
    if (!flush()) return std::unexpected(*failure_);
    return out_.finish();
  }

 private:
  bool flush() {
    if (failure_) return false;
    if (auto written = out_.write(pending_); !written) failure_ = written.error();
    pending_.clear();
    return !failure_;
  }

  GzipWriter& out_;
  std::unordered_set<std::uint64_t> seen_uuids_;
  std::unordered_set<std::uint64_t> seen_lines_;
  std::string pending_;  // kept lines not yet compressed
  std::size_t lines_ = 0;
  std::size_t bytes_ = 0;
  bool full_ = false;
  std::optional<Error> failure_;
  JsonDocument document_;
};

// One attempt at writing the archive anew from the old one (unless `with_archive`
// is false) and the live file; the archive in place changes only when it commits.
// An archive whose read left anything out is one this program never writes (only
// an earlier one, which knew no bounds, did): it stays as it is, losing nothing.
enum class MergeEnd { Written, ArchiveDamaged, ArchiveFull, LiveNotUtf8 };

Result<MergeEnd> merge_into_archive(const std::filesystem::path& path, std::string_view project_id,
                                    std::string_view session_id, UntrustedFile& live, bool with_archive,
                                    std::vector<std::string>& notes) {
  AtomicFileWriter file = CORVANITE_TRY(AtomicFileWriter::create(path));
  auto gzip = GzipWriter::create([&](std::string_view piece) { return file.write(piece); });
  if (!gzip) return std::unexpected(Error::io("the archive could not be compressed"));
  TranscriptMerge merge(*gzip);
  const LineFn add = [&](std::string_view line) { return merge.add(line); };
  if (with_archive) {
    const TranscriptRead archive = read_archive_lines(project_id, session_id, add);
    if (archive.end == ReadEnd::Damaged) return MergeEnd::ArchiveDamaged;
    if (merge.full() || archive.cut || archive.long_lines > 0) return MergeEnd::ArchiveFull;
  }
  const TranscriptRead read = read_live_lines(live, add);
  if (read.end == ReadEnd::Damaged) return MergeEnd::LiveNotUtf8;
  if (read.end == ReadEnd::Refused) return std::unexpected(Error::io(read.refusal));
  note_left_out(read, "the live transcript", notes);
  if (merge.full()) {
    notes.push_back("the archive holds " + std::to_string(kTranscriptTextBytes) + " bytes or " +
                    std::to_string(kTranscriptLines) +
                    " lines, its most: the live transcript's further lines were left out");
  }
  CORVANITE_TRY(merge.finish());
  CORVANITE_TRY(file.commit());
  return MergeEnd::Written;
}

}  // namespace

std::optional<std::string> last_transcript_uuid(std::string_view session_id) {
  std::optional<std::string> newest;
  JsonDocument document;
  const TranscriptRead read = read_live_lines(session_id, [&](std::string_view line) {
    if (document.parse(line)) {
      if (auto uuid = document.root().member("uuid").string()) newest = std::move(uuid);
    }
    return true;
  });
  if (read.end != ReadEnd::Whole) return std::nullopt;
  return newest;
}

std::optional<std::string> read_transcript_archive(std::string_view project_id, std::string_view session_id) {
  std::string text;
  const TranscriptRead read = read_archive_lines(project_id, session_id, [&](std::string_view line) {
    if (!text.empty()) text += '\n';
    text += line;
    return true;
  });
  if (read.end != ReadEnd::Whole) return std::nullopt;
  return text;
}

Result<std::vector<std::string>> archive_transcript(std::string_view project_id, std::string_view session_id) {
  if (!is_plain_path_component(session_id)) return std::unexpected(invalid_path_component(session_id));
  std::vector<std::string> notes;
  auto live = open_live(session_id);
  if (!live) {
    if (live.error().end == ReadEnd::Refused) notes.push_back(live.error().refusal + ": it was left out of the archive");
    return notes;
  }
  const std::filesystem::path path = CORVANITE_TRY(transcript_path(project_id, session_id));
  CORVANITE_TRY(create_folders(path.parent_path()));
  MergeEnd merged = CORVANITE_TRY(merge_into_archive(path, project_id, session_id, *live, /*with_archive=*/true, notes));
  // A damaged archive reads as none: the live file's lines take its place.
  if (merged == MergeEnd::ArchiveDamaged) {
    merged = CORVANITE_TRY(merge_into_archive(path, project_id, session_id, *live, /*with_archive=*/false, notes));
  }
  if (merged == MergeEnd::ArchiveFull) {
    notes.push_back("the archive holds " + std::to_string(kTranscriptTextBytes) + " bytes or " +
                    std::to_string(kTranscriptLines) +
                    " lines, or lines longer than " + std::to_string(kTranscriptLineBytes) +
                    " bytes, already: it stays as it is, without the live transcript");
  }
  return notes;
}

void refresh_transcript_archive(std::string_view project_id, std::string_view session_id) {
  auto live = open_live(session_id);
  if (!live) return;
  const auto archive = transcript_path(project_id, session_id);
  if (!archive) return;
  struct stat archived {};
  const timespec live_time = live->status().st_mtim;
  const bool archive_older = ::stat(archive->c_str(), &archived) != 0 ||
                             std::pair(live_time.tv_sec, live_time.tv_nsec) >=
                                 std::pair(archived.st_mtim.tv_sec, archived.st_mtim.tv_nsec);
  // Reports nothing: the archive as it was stays, and the next refresh tries again.
  if (archive_older) (void)archive_transcript(project_id, session_id);
}

std::optional<TranscriptLine> parse_transcript_line(std::string_view line) {
  line = trim_white_space(line);
  if (line.empty()) return std::nullopt;
  JsonDocument document;
  if (!document.parse(line)) return std::nullopt;
  return displayed_entry(document.root());
}

void for_each_session_transcript_line(std::string_view project_id, std::string_view session_id,
                                      const std::function<void()>& restart,
                                      const std::function<void(std::string_view)>& fn) {
  const LineFn each = [&](std::string_view line) {
    fn(line);
    return true;
  };
  const TranscriptRead archive = read_archive_lines(project_id, session_id, each);
  if (archive.end == ReadEnd::Whole) return;
  if (archive.end == ReadEnd::Damaged) restart();
  // A live file found damaged or unreadable part-way counts as absent.
  if (read_live_lines(session_id, each).end != ReadEnd::Whole) restart();
}

Result<std::vector<TranscriptLine>> slice_transcript(std::string_view project_id, std::string_view session_id,
                                                     std::optional<std::string_view> from,
                                                     std::optional<std::string_view> to) {
  auto displayed = std::make_unique<DisplayedEntries>();
  for_each_session_transcript_line(
      project_id, session_id, [&] { displayed = std::make_unique<DisplayedEntries>(); },
      [&](std::string_view line) { displayed->add(line); });
  std::vector<TranscriptLine> entries = displayed->take();
  // Both bounds are searched from the first entry: `from` is exclusive, `to` inclusive.
  const auto position_after = [&](std::optional<std::string_view> uuid) -> std::optional<std::size_t> {
    if (!uuid) return std::nullopt;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].uuid == *uuid) return i + 1;
    }
    return std::nullopt;
  };
  const std::size_t start = position_after(from).value_or(0);
  const std::size_t end = position_after(to).value_or(entries.size());
  if (end <= start) return std::vector<TranscriptLine>();
  return std::vector<TranscriptLine>(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(start)),
                                     std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(end)));
}

}  // namespace corvanite
