#include "agent/startup_question.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanite {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the agent command line (2.1.348) writes to its terminal, as it wrote it, cut
// to the parts that matter.
constexpr std::string_view kTrustQuestion =
    "\x1b[?2004h\x1b[?2031h\x1b[?1004h\r\r\n\x1b[2G\x1b[38;5;220m\x1b[1mAccessing\x1b[12Gworkspace:\x1b[22m\x1b[39m\r\r\n"
    "\r\r\n\x1b[2GQuick\x1b[8Gsafety\x1b[15Gcheck:\x1b[22GIs\x1b[25Gthis\x1b[30Ga\x1b[32Gproject\x1b[40Gyou\x1b[44G"
    "created\x1b[52Gor\x1b[55Gone\x1b[59Gyou\x1b[63Gtrust?\r\r\n\r\r\n\x1b[62G"
    "\x1b]8;id=zaxmda;https://code.claude.com/docs/en/security\x07\x1b[38;5;248mSecurity guide: "
    "https://code.claude.com/docs/en/security\x1b[39m\x1b]8;;\x07\r\r\n\r\r\n\x1b[2G\x1b[38;5;153m\xe2\x9d\xaf\x1b[4G"
    "No,\x1b[8Gexit\x1b[39m\r\r\n\x1b[4GYes,\x1b[9GI\x1b[11Gtrust\x1b[17Gthis\x1b[22Gfolder\r\r\n\r\r\n\x1b[2G"
    "\x1b[38;5;248menter\x1b[8Gto\x1b[11Gconfirm\x1b[19G\xc2\xb7\x1b[21Gesc\x1b[25Gto\x1b[28Gcancel\x1b[39m\r\r\n"
    "\x1b[1C\x1b[4A\x1b[>0q\x1b[?u\x1b]7501;?\x07\x1b[c";
// The same question once Down moved the selection: only the two options are drawn again.
constexpr std::string_view kSelectionMoved =
    "\x1b[1D\x1b[4B\r\x1b[1C\x1b[4A \x1b[4GNo, exit\r\x1b[1C\x1b[1B\x1b[38;5;153m\xe2\x9d\xaf\x1b[4GYes, I trust this "
    "folder\x1b[39m\r\r\n\r\n\r\n\x1b[1C\x1b[3A";
// The warning before a run without permission checks.
constexpr std::string_view kBypassWarning =
    "\x1b]8;;\x07\r\r\n\r\r\n\x1b[3G\x1b[38;5;153m\xe2\x9d\xaf\x1b[5GNo,\x1b[9Gexit\x1b[39m\r\r\n\x1b[5GYes,\x1b[10GI"
    "\x1b[12Gaccept\r\r\n\r\r\n\x1b[3G\x1b[38;5;248menter\x1b[9Gto\x1b[12Gconfirm";
// The trust question of a folder whose settings pre-approve tool permissions.
constexpr std::string_view kPreApprovedPermissions =
    "\x1b[2G\x1b[93m\x1b[1m\xe2\x9a\xa0\x1b[4GThis\x1b[9Gfolder\x1b[16Gpre-approves\x1b[29G3\x1b[31Gtool\x1b[36G"
    "permissions\x1b[48Gin\x1b[51G.claude/settings.json:\x1b[22m\x1b[39m\r\r\n\x1b[4GBash,\x1b[10GWrite,\x1b[17Gand"
    "\x1b[21GEdit\r\r\n\r\r\n\x1b[2G\x1b[97m\xe2\x9d\xaf\x1b[4GNo,\x1b[8Gcontinue\x1b[17Gwithout\x1b[25Gthese"
    "\x1b[31Gpermissions\x1b[39m\r\r\n\x1b[4GYes,\x1b[9GI\x1b[11Gtrust\x1b[17Gthis\x1b[22Gfolder\x1b[29Gand\x1b[33G"
    "its\x1b[37Grepository\r\r\n\r\r\n\x1b[2G\x1b[37m\x1b[2menter\x1b[8Gto\x1b[11Gconfirm\r\r\n";
// Enter answered: the question's lines are erased...
constexpr std::string_view kQuestionErased =
    "\x1b[>4m\x1b[<u\x1b[?1004l\x1b[?2031l\x1b[?2004l\x1b[1D\x1b[3B\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[2K\x1b[G\x1b[1A\x1b[K";
// ...and the agent's own screen comes up.
constexpr std::string_view kMainScreen =
    "\x1b]0;Claude Code\x07\x1b[?1049h\x1b[2J\x1b[H\x1b[?1000h\x1b[?25l\x1b[H\r\x1b[1B\x1b[1mClaude Code\x1b[24G\x1b[22m"
    "v2.1.348\r\x1b[34B\xe2\x9d\xaf\xc2\xa0\r\x1b[41C\x1b[2Besc to interrupt";

// A watch that notes every change it reports.
struct Watched {
  std::vector<bool> changes;
  StartupQuestionWatch watch{[this](bool waiting) { changes.push_back(waiting); }};
};

TEST(StartupQuestionWatch, SeesTheQuestionWhereverTheBlocksOfOutputSplitIt) {
  for (const std::string_view question : {kTrustQuestion, kBypassWarning, kPreApprovedPermissions}) {
    for (std::size_t cut = 0; cut <= question.size(); ++cut) {
      Watched watched;
      watched.watch.see_output(question.substr(0, cut));
      watched.watch.see_output(question.substr(cut));
      EXPECT_THAT(watched.changes, ElementsAre(true)) << "cut at " << cut << " of " << question.substr(0, 40);
    }
  }
}

TEST(StartupQuestionWatch, TheQuestionStaysWhileTheSelectionMovesAndGoesWithTheAnswer) {
  const struct {
    const char* name;
    std::vector<std::string_view> typed_then_shown;  // pairs: what the user types, then what the agent shows
    std::vector<bool> changes;
  } cases[] = {
      {"Down, then Enter", {"\x1b[B", kSelectionMoved, "\r", kQuestionErased, "", kMainScreen}, {true, false}},
      {"Escape", {"\x1b", kQuestionErased}, {true, false}},
      {"the screen cleared without an answer seen", {"", kMainScreen}, {true, false}},
      // Focus reports and arrows are not answers; nor is text without a line end.
      {"no answer", {"\x1b[I", "", "\x1b[O", kSelectionMoved, "yes", ""}, {true}},
      {"an answer the agent did not take: drawn again", {"\r", kTrustQuestion}, {true}},
  };
  for (const auto& c : cases) {
    Watched watched;
    watched.watch.see_output(kTrustQuestion);
    for (std::size_t i = 0; i + 1 < c.typed_then_shown.size(); i += 2) {
      watched.watch.see_input(c.typed_then_shown[i]);
      watched.watch.see_output(c.typed_then_shown[i + 1]);
    }
    EXPECT_EQ(watched.changes, c.changes) << c.name;
  }
}

TEST(StartupQuestionWatch, TheAgentsOwnScreenAndTextAreNoQuestion) {
  const std::string_view outputs[] = {
      kMainScreen,
      // The options' words without the selection mark, as a reply or a file might hold them.
      "\xe2\x97\x8f No, exit\r\nYes, I trust this folder",
      // The question drawn and then cleared away within one block.
      std::string_view("\x1b[2G\xe2\x9d\xaf\x1b[4GNo, exit\r\n\x1b[4GYes, I trust this folder\x1b[2J\x1b[Hready"),
  };
  for (const std::string_view output : outputs) {
    Watched watched;
    watched.watch.see_output(output);
    watched.watch.finish();
    EXPECT_THAT(watched.changes, IsEmpty()) << output;
  }
}

TEST(StartupQuestionWatch, TheEndOfTheOutputEndsAnOpenQuestion) {
  Watched watched;
  watched.watch.see_output(kTrustQuestion);
  EXPECT_TRUE(watched.watch.showing());
  watched.watch.finish();
  EXPECT_THAT(watched.changes, ElementsAre(true, false));
}

}  // namespace
}  // namespace corvanite
