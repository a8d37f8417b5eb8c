// The agent's selection lists are read off the screen the real tests drive; these
// are the drawings its terminal was seen to make of one list.
#include "support/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanite::testing {
namespace {

// Two options, the mark on the first, the cursor left on the line below the hint.
constexpr std::string_view kList =
    "\x1b""7\x1b[r\x1b""8\x1b[?25l\x1b[2G\u276F\x1b[4GNo,\x1b[8Gexit\r\n"
    "\x1b[4GYes,\x1b[9GI\x1b[11Gtrust\r\n\r\n\x1b[2Genter\x1b[8Gto\x1b[11Gconfirm\r\n"
    // the terminal queries, the cursor parked on the mark and brought back
    "\x1b[1C\x1b[4A\x1b[>0q\x1b[?u\x1b]7501;?\x07\x1b[c\x1b[1D\x1b[4B";

// Only the mark's two cells are drawn again.
constexpr std::string_view kMarkMovedDown = "\r\x1b[1C\x1b[4A \r\x1b[1C\x1b[1B\u276F\r\n\n\n\x1b[1C\x1b[3A\x1b[1D\x1b[3B";
constexpr std::string_view kMarkMovedUp = "\r\x1b[1C\x1b[4A\u276F\r\x1b[1C\x1b[1B \r\n\n\n";
// The block is erased line by line and drawn whole.
constexpr std::string_view kRedrawnOnTheSecond =
    "\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[2K\x1b[G"
    "\x1b[4GNo,\x1b[8Gexit\r\n\x1b[2G\u276F\x1b[4GYes,\x1b[9GI\x1b[11Gtrust\r\n\r\n\x1b[2Genter\x1b[8Gto\x1b[11Gconfirm\r\n";

TEST(TerminalScreen, ShowsWhereTheMarkOfASelectionListStandsHoweverTheListIsRedrawn) {
  const std::vector<std::string> first = {" \u276F No, exit", "   Yes, I trust", "", " enter to confirm"};
  const std::vector<std::string> second = {"   No, exit", " \u276F Yes, I trust", "", " enter to confirm"};
  struct Case {
    std::vector<std::string_view> pieces;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{kList}, first},
      {{kList, kMarkMovedDown}, second},
      {{kList, kMarkMovedDown, kMarkMovedUp}, first},
      {{kList, kRedrawnOnTheSecond}, second},
      // a sequence split between two reads
      {{kList.substr(0, 9), kList.substr(9), kMarkMovedDown.substr(0, 3), kMarkMovedDown.substr(3)}, second},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TerminalScreen screen;
    for (std::string_view piece : cases[i].pieces) screen.read(piece);
    std::vector<std::string> lines = screen.lines();
    // Lines not drawn on yet (the cursor's own line below the list) are blank.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    EXPECT_EQ(lines, cases[i].lines) << "case " << i;
  }
}

}  // namespace
}  // namespace corvanite::testing
