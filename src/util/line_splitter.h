// Splits bytes handed over in pieces of any size (a file read in chunks, a stream
// being decompressed) into lines at line feeds, holding at most `max_line_bytes` of
// one line: a longer line is passed over to its end, counted and never held, so that
// the memory it takes stays bounded whatever the input. One object per stream, used
// by one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvanite {

class LineSplitter {
 public:
  // Given each line without its line feed; returns false to stop.
  using LineFn = std::function<bool(std::string_view)>;

  explicit LineSplitter(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}
  // Hands `fn` every line that `piece` ends; false when `fn` stopped.
  bool feed(std::string_view piece, const LineFn& fn);
  // Hands `fn` the last line, which no line feed ended, if there is one.
  bool finish(const LineFn& fn);
  // How many lines were longer than the bound, and passed over.
  std::size_t long_lines() const { return long_lines_; }

 private:
  std::size_t max_line_bytes_;
  std::string partial_;   // the start of a line that the next piece goes on with
  bool passing_ = false;  // inside a line longer than the bound
  std::size_t long_lines_ = 0;
};

}  // namespace corvanite
