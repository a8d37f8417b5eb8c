// Cuts an agent's streamed standard output, which arrives in pieces of any size,
// into lines: each line is handed over without its "\n" or "\r\n" as soon as its
// end has arrived, and the unterminated rest when the stream ends. A lone UTF-16
// surrogate escape in a line (half a character, as the agent may write it) is
// handed over as "\ufffd", so that the line still reads as JSON. One reader per
// stream, used from one thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvanite {

class StreamLines {
 public:
  // Receives one line; returns false to stop: later output is then dropped unread.
  using LineSink = std::function<bool(std::string_view line)>;

  explicit StreamLines(LineSink sink) : sink_(std::move(sink)) {}

  void add(std::string_view chunk);
  // The end of the stream: hands over a last line that had no line end.
  void finish();
  bool stopped() const { return stopped_; }

 private:
  void deliver(std::string_view line);

  LineSink sink_;
  std::string pending_;  // the start of a line whose end has not arrived yet
  bool stopped_ = false;
};

}  // namespace corvanite
