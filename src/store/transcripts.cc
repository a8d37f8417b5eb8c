#include "store/transcripts.h"

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "store/data_dir.h"
#include "store/prompt_mention.h"
#include "store/transcript_locator.h"
#include "util/file_io.h"
#include "util/gzip.h"
#include "util/json_view.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto content = read_whole_file(path);
  if (!content || !is_valid_utf8(*content)) return std::nullopt;
  return std::move(*content);
}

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

// The displayed entries of the transcript. A mention of the launch's prompt file shows
// the prompt the agent attached after it, as the file is gone once the session ends;
// without that attachment the message shows as it is.
std::vector<TranscriptLine> displayed_entries(std::string_view text) {
  std::vector<TranscriptLine> entries;
  std::unordered_map<std::string, std::size_t> awaiting_prompt;  // mentioned file -> its entry
  JsonDocument document;
  for_each_trimmed_line(text, [&](std::string_view line) {
    if (!document.parse(line)) return;
    const JsonView root = document.root();
    TranscriptLine entry = displayed_entry(root);
    if (entry.role == "user") {
      if (auto file = mentioned_prompt_file(entry.text)) awaiting_prompt[std::move(*file)] = entries.size();
    } else if (!awaiting_prompt.empty()) {
      if (auto attached = file_attachment(root)) {
        if (const auto found = awaiting_prompt.find(attached->filename); found != awaiting_prompt.end()) {
          entries[found->second].text = std::move(attached->text);
          awaiting_prompt.erase(found);
        }
      }
    }
    entries.push_back(std::move(entry));
  });
  return entries;
}

}  // namespace

std::optional<std::string> read_live_transcript(std::string_view session_id) {
  const auto path = find_agent_transcript(session_id);
  if (!path) return std::nullopt;
  return read_utf8_file(*path);
}

std::optional<std::string> last_transcript_uuid(std::string_view session_id) {
  const auto live = read_live_transcript(session_id);
  if (!live) return std::nullopt;
  // From the newest line back: the first JSON line with a string "uuid" wins.
  JsonDocument document;
  std::string_view rest = *live;
  while (!rest.empty()) {
    const std::size_t newline = rest.rfind('\n');
    const bool first_line = newline == std::string_view::npos;
    const std::string_view line = trim_white_space(first_line ? rest : rest.substr(newline + 1));
    rest = first_line ? std::string_view() : rest.substr(0, newline);
    if (line.empty() || !document.parse(line)) continue;
    if (auto uuid = document.root().member("uuid").string()) return uuid;
  }
  return std::nullopt;
}

std::optional<std::string> read_transcript_archive(std::string_view project_id, std::string_view session_id) {
  const auto path = transcript_path(project_id, session_id);
  if (!path) return std::nullopt;
  const auto compressed = read_whole_file(*path);
  if (!compressed) return std::nullopt;
  auto text = gzip_decompress(*compressed);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::string merge_transcript_lines(std::string_view archive, std::string_view live) {
  std::vector<std::string_view> kept;
  std::unordered_set<std::string> seen_uuids;
  std::unordered_set<std::string_view> seen_lines;
  JsonDocument document;
  std::size_t total = 0;
  const auto keep_new = [&](std::string_view line) {
    bool fresh;
    std::optional<std::string> uuid;
    if (document.parse(line)) uuid = document.root().member("uuid").string();
    if (uuid) {
      fresh = seen_uuids.insert(std::move(*uuid)).second;
    } else {
      fresh = seen_lines.insert(line).second;
    }
    if (!fresh) return;
    kept.push_back(line);
    total += line.size() + 1;
  };
  for_each_trimmed_line(archive, keep_new);
  for_each_trimmed_line(live, keep_new);

  std::string merged;
  merged.reserve(total);
  for (std::string_view line : kept) {
    if (!merged.empty()) merged += '\n';
    merged += line;
  }
  return merged;
}

Result<void> archive_transcript(std::string_view project_id, std::string_view session_id) {
  if (!is_plain_path_component(session_id)) return std::unexpected(invalid_path_component(session_id));
  const auto live = read_live_transcript(session_id);
  if (!live) return {};
  const std::string archive = read_transcript_archive(project_id, session_id).value_or(std::string());
  const std::string merged = merge_transcript_lines(archive, *live);

  const std::filesystem::path path = CORVANITE_TRY(transcript_path(project_id, session_id));
  CORVANITE_TRY(create_folders(path.parent_path()));
  const auto compressed = gzip_compress(merged);
  if (!compressed) return std::unexpected(Error::io("the archive could not be compressed"));
  return write_file_atomically(path, *compressed);
}

void refresh_transcript_archive(std::string_view project_id, std::string_view session_id) {
  const auto live = find_agent_transcript(session_id);
  if (!live) return;
  const auto archive = transcript_path(project_id, session_id);
  if (!archive) return;
  std::error_code error;
  const auto live_time = std::filesystem::last_write_time(*live, error);
  if (error) return;
  const auto archive_time = std::filesystem::last_write_time(*archive, error);
  // Reports nothing: the archive as it was stays, and the next refresh tries again.
  if (error || live_time >= archive_time) (void)archive_transcript(project_id, session_id);
}

std::optional<TranscriptLine> parse_transcript_line(std::string_view line) {
  line = trim_white_space(line);
  if (line.empty()) return std::nullopt;
  JsonDocument document;
  if (!document.parse(line)) return std::nullopt;
  return displayed_entry(document.root());
}

std::string session_transcript_text(std::string_view project_id, std::string_view session_id) {
  if (auto archive = read_transcript_archive(project_id, session_id)) return std::move(*archive);
  return read_live_transcript(session_id).value_or(std::string());
}

bool for_each_session_transcript_run(std::string_view project_id, std::string_view session_id,
                                     const std::function<void(std::string_view)>& fn) {
  if (auto archive = read_transcript_archive(project_id, session_id)) {
    fn(*archive);
    return true;
  }
  const auto path = find_agent_transcript(session_id);
  if (!path) return true;
  // Runs end at line feeds, so a UTF-8 sequence never spans two of them.
  bool valid = true;
  const auto read = read_file_in_line_runs(*path, [&](std::string_view run) {
    valid = is_valid_utf8(run);
    if (valid) fn(run);
    return valid;
  });
  return read && valid;
}

Result<std::vector<TranscriptLine>> slice_transcript(std::string_view project_id, std::string_view session_id,
                                                     std::optional<std::string_view> from,
                                                     std::optional<std::string_view> to) {
  std::vector<TranscriptLine> entries = displayed_entries(session_transcript_text(project_id, session_id));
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
