// What a terminal would show after a stream of output, for tests that must read a
// program's screen the way its user does: a program that redraws itself may repaint
// a whole block or only the characters that changed, and only the screen tells which
// line now holds what. It knows the cursor moves, erases and saved positions that
// drawing programs use; queries, modes, titles and links leave the screen as it is.
// Every character takes one cell, and lines have no height limit, so nothing scrolls.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/terminal_stream.h"

namespace corvanite::testing {

class TerminalScreen {
 public:
  // Reads the next piece of output; a sequence may be split between two pieces.
  void read(std::string_view bytes);
  // The lines from the top drawn to the bottom drawn, empty cells as blanks and
  // trailing blanks left off.
  std::vector<std::string> lines() const;

 private:
  struct Cursor {
    int row = 0;
    int column = 0;
  };
  // What the stream reader hands over.
  friend class corvanite::TerminalStream;
  void text(char c);
  void escape(char final_byte);
  void control_sequence(char final_byte, std::string_view parameters);
  void erase_in_line(int row, int from, int to);

  TerminalStream stream_;
  std::map<int, std::vector<std::string>> rows_;  // each cell holds one character's bytes
  Cursor cursor_;
  Cursor saved_;
};

}  // namespace corvanite::testing
