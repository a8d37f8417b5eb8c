/*
 * Cuts a stream into lines, carrying an unfinished line from one feed() to the next; finish()
 * belongs after the last piece.
 */
#include "util/line_splitter.h"

namespace corvanite {

bool LineSplitter::feed(std::string_view piece, const LineFn& fn) {
  while (!piece.empty()) {
    const std::size_t line_feed = piece.find('\n');
    const std::string_view part = piece.substr(0, line_feed);
    const bool ends = line_feed != std::string_view::npos;
    piece.remove_prefix(ends ? line_feed + 1 : piece.size());
    // Checked before anything is appended: with a bound of 10 and 8 bytes held, 3 more start the
    // passing over, while 2 more still fit.
    if (!passing_ && partial_.size() + part.size() > max_line_bytes_) {
      passing_ = true;
      ++long_lines_;
      partial_.clear();
      partial_.shrink_to_fit();
    }
    if (passing_) {
      passing_ = !ends;
      continue;
    }
    if (!ends) {
      partial_.append(part);
      continue;
    }
    // A line within one piece is handed over where it lies, without a copy.
    const bool go_on = partial_.empty() ? fn(part) : fn(partial_.append(part));
    partial_.clear();
    // What is left of the piece is dropped when fn stops.
    if (!go_on) return false;
  }
  return true;
}

bool LineSplitter::finish(const LineFn& fn) {
  if (passing_ || partial_.empty()) return true;
  const bool go_on = fn(partial_);
  partial_.clear();
  return go_on;
}

}  // namespace corvanite
