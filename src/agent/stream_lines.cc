#include "agent/stream_lines.h"

namespace corvanite {

void StreamLines::deliver(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!sink_(line)) stopped_ = true;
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
