/*
 * Replays terminal output onto a grid of cells so that a test can read the resulting screen.
 * read() passes bytes to stream_, which calls back text(), escape() and control_sequence(); these
 * move cursor_ and change rows_, and lines() turns rows_ into strings. Rows and columns count from
 * 0 here, while the sequences count from 1.
 */
#include "support/terminal_screen.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace corvanite::testing {
namespace {

// Works for a row of whatever length, since erase_in_line cuts its bound to the cells the row has.
constexpr int kLineEnd = std::numeric_limits<int>::max();

bool is_continuation_byte(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The `index`th of the parameters "a;b;…", or `fallback` where it is left out or 0.
int parameter(std::string_view parameters, std::size_t index, int fallback) {
  // With "5;12" and index 1, "5;" is dropped and 12 is read; with index 0 the number ends at the
  // ';', giving 5.
  for (std::size_t i = 0; i < index; ++i) {
    const auto separator = parameters.find(';');
    if (separator == std::string_view::npos) return fallback;
    parameters.remove_prefix(separator + 1);
  }
  int value = 0;
  // An empty or unreadable parameter leaves value at 0, which then selects the fallback.
  std::from_chars(parameters.data(), parameters.data() + parameters.size(), value);
  return value > 0 ? value : fallback;
}

}  // namespace

void TerminalScreen::read(std::string_view bytes) { stream_.read(bytes, *this); }

// Empties the cells from `from` up to but not including `to`. They stay in the row, so what stands
// to their right keeps its column.
void TerminalScreen::erase_in_line(int row, int from, int to) {
  auto found = rows_.find(row);
  if (found == rows_.end()) return;
  std::vector<std::string>& cells = found->second;
  for (int column = std::max(from, 0); column < std::min<int>(to, static_cast<int>(cells.size())); ++column) {
    cells[static_cast<std::size_t>(column)].clear();
  }
}

void TerminalScreen::control_sequence(char final_byte, std::string_view parameters) {
  // '?' sorts after ';', so "?25" is dropped here. Without this, a keyboard query ending in 'u'
  // would restore the saved cursor.
  const bool private_form = !parameters.empty() && (parameters[0] < '0' || parameters[0] > ';');
  if (private_form) return;  // a mode, a query or a keyboard protocol request
  // One parameter read with two defaults: a bare 'A' moves by 1, a bare 'K' erases in mode 0.
  const int count = parameter(parameters, 0, 1);
  const int mode = parameter(parameters, 0, 0);
  switch (final_byte) {
    // The row may go below 0; the map takes negative keys and lines() starts at the lowest.
    case 'A': cursor_.row -= count; break;
    case 'B': cursor_.row += count; break;
    case 'C': cursor_.column += count; break;
    case 'D': cursor_.column = std::max(0, cursor_.column - count); break;
    case 'E': cursor_ = {cursor_.row + count, 0}; break;
    case 'F': cursor_ = {cursor_.row - count, 0}; break;
    case 'G': cursor_.column = count - 1; break;
    case 'H':
    // "3;10" puts the cursor at row 2, column 9.
    case 'f': cursor_ = {parameter(parameters, 0, 1) - 1, parameter(parameters, 1, 1) - 1}; break;
    case 'K':
      if (mode == 0) erase_in_line(cursor_.row, cursor_.column, kLineEnd);
      // The cursor's own cell is erased too, hence the + 1: at column 4, cells 0 to 4 go.
      if (mode == 1) erase_in_line(cursor_.row, 0, cursor_.column + 1);
      if (mode == 2) erase_in_line(cursor_.row, 0, kLineEnd);
      break;
    case 'J':
      if (mode >= 2) {
        rows_.clear();
      } else if (mode == 0) {
        erase_in_line(cursor_.row, cursor_.column, kLineEnd);
        // The cursor's row keeps its entry even when emptied, so lines() still counts it.
        rows_.erase(rows_.upper_bound(cursor_.row), rows_.end());
      } else {
        erase_in_line(cursor_.row, 0, cursor_.column + 1);
        rows_.erase(rows_.begin(), rows_.lower_bound(cursor_.row));
      }
      break;
    case 's': saved_ = cursor_; break;
    case 'u': cursor_ = saved_; break;
    default: break;  // colours and the like
  }
}

void TerminalScreen::escape(char final_byte) {
  // Shares its one slot with the 's' and 'u' sequences.
  if (final_byte == '7') saved_ = cursor_;
  if (final_byte == '8') cursor_ = saved_;
  if (final_byte == 'c') {
    rows_.clear();
    cursor_ = saved_ = {};
  }
}

void TerminalScreen::text(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '\r') {
    cursor_.column = 0;
  } else if (c == '\n') {
    // The column stays: after "ab", a line feed alone continues at column 2 of the next row.
    ++cursor_.row;
  } else if (c == '\b') {
    cursor_.column = std::max(0, cursor_.column - 1);
  } else if (c == '\t') {
    // Goes to the next multiple of 8: column 3 to 8, column 8 to 16.
    cursor_.column = (cursor_.column / 8 + 1) * 8;
  } else if (is_continuation_byte(byte)) {
    std::vector<std::string>& cells = rows_[cursor_.row];
    // In UTF-8 the lead byte has already opened a cell and moved the cursor on, so the remaining
    // bytes belong to the cell on its left.
    if (cursor_.column > 0 && static_cast<std::size_t>(cursor_.column) <= cells.size()) {
      cells[static_cast<std::size_t>(cursor_.column - 1)].push_back(c);
    }
  } else if (byte >= 0x20 && byte != 0x7F) {
    std::vector<std::string>& cells = rows_[cursor_.row];
    if (cells.size() <= static_cast<std::size_t>(cursor_.column)) cells.resize(static_cast<std::size_t>(cursor_.column) + 1);
    cells[static_cast<std::size_t>(cursor_.column)] = std::string(1, c);
    ++cursor_.column;
  }
}

std::vector<std::string> TerminalScreen::lines() const {
  std::vector<std::string> lines;
  if (rows_.empty()) return lines;
  for (int row = rows_.begin()->first; row <= rows_.rbegin()->first; ++row) {
    std::string line;
    if (auto found = rows_.find(row); found != rows_.end()) {
      for (const std::string& cell : found->second) line += cell.empty() ? std::string(" ") : cell;
    }
    // For a line of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace corvanite::testing
