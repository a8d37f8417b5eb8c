/*
 * Passes transcript lines to the shared JSON writers, a single line as one document and several as
 * a list.
 */
#include "commands/transcript_json.h"

#include "commands/reply_shapes.h"

namespace corvanite {

std::string to_json_text(const TranscriptLine& line) { return json_detail::write_document(line); }

std::string to_json_text(const std::vector<TranscriptLine>& lines) {
  return json_detail::write_list(std::span<const TranscriptLine>(lines));
}

}  // namespace corvanite
