/*
 * Passes on a line that lies within one chunk as a view and gathers in pending_ only one that
 * spans chunks; a refusal by the sink, noted in deliver, ends the loop in add and silences finish.
 */
#include "agent/stream_lines.h"

#include "util/surrogate_escapes.h"

namespace corvanite {

void StreamLines::deliver(std::string_view line) {
  // Cut from the joined line, because the "\r" may have come in an earlier chunk than its "\n".
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::optional<std::string> repaired = replace_lone_surrogate_escapes(line);
  if (!sink_(repaired ? std::string_view(*repaired) : line)) stopped_ = true;
}

void StreamLines::add(std::string_view chunk) {
  while (!stopped_ && !chunk.empty()) {
    const std::size_t end = chunk.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(chunk);
      return;
    }
    if (pending_.empty()) {
      deliver(chunk.substr(0, end));
    } else {
      pending_.append(chunk.substr(0, end));
      deliver(pending_);
      pending_.clear();
    }
    chunk.remove_prefix(end + 1);
  }
}

void StreamLines::finish() {
  if (!stopped_ && !pending_.empty()) deliver(pending_);
  pending_.clear();
}

}  // namespace corvanite
