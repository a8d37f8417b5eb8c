#include "commands/transcript_json.h"

#include "model/json_records.h"
#include "model/json_writer.h"

namespace corvanite {
namespace {

void write_transcript_line(JsonWriter& writer, const TranscriptLine& line) {
  writer.begin_object();
  writer.optional_string_field("uuid", line.uuid);
  writer.string_field("role", line.role);
  writer.string_field("text", line.text);
  writer.optional_string_field("timestamp", line.timestamp);
  writer.end_object();
}

}  // namespace

std::string to_json_text(const TranscriptLine& line) { return record_to_json_text(line, write_transcript_line); }

std::string to_json_text(const std::vector<TranscriptLine>& lines) {
  return records_to_json_text(std::span<const TranscriptLine>(lines), write_transcript_line);
}

}  // namespace corvanite
