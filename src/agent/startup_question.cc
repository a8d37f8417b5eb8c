#include "agent/startup_question.h"

#include <array>

namespace corvanite {
namespace {

constexpr char kEscape = '\x1b';

constexpr std::string_view kSelectionMark = "\u276F";
// The first option of each such question as the agent draws it, blanks left out: it
// exits, or goes on without what the folder would bring in (its trust, the tool
// permissions its settings pre-approve, its hooks and plugins).
constexpr std::array<std::string_view, 2> kRefusals = {"No,exit", "No,continuewithout"};
// The second option, which goes on with what is asked about.
constexpr std::string_view kConsent = "Yes,I";
// The most that the first option's text takes before the second (the longest the
// agent draws is under 50 bytes).
constexpr std::size_t kRefusalBytes = 64;

// Enough of the visible text to find the options where a block boundary cut them.
constexpr std::size_t kKeptBytes = 128;

bool clears_screen(char final_byte, std::string_view parameters) {
  if (final_byte == 'J') return parameters == "2" || parameters == "3";
  if (final_byte == 'h' || final_byte == 'l') return parameters == "?1049" || parameters == "?1047" || parameters == "?47";
  return false;
}

bool marked_at(std::string_view text, std::size_t at) {
  return at >= kSelectionMark.size() && text.substr(at - kSelectionMark.size(), kSelectionMark.size()) == kSelectionMark;
}

// Both options, one after the other, with the selection mark on one of them.
bool shows_question(std::string_view text) {
  for (std::string_view refusal : kRefusals) {
    for (auto no = text.find(refusal); no != std::string_view::npos; no = text.find(refusal, no + 1)) {
      const auto yes = text.find(kConsent, no + refusal.size());
      if (yes == std::string_view::npos) break;
      if (yes - no <= kRefusalBytes && (marked_at(text, no) || marked_at(text, yes))) return true;
    }
  }
  return false;
}

}  // namespace

void VisibleTerminalText::read(std::string_view bytes, std::string& out) {
  struct Visible {
    std::string& out;
    void text(char c) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == 0xA0 && !out.empty() && static_cast<unsigned char>(out.back()) == 0xC2) {
        out.pop_back();  // a no-break space is a blank too
      } else if (byte > 0x20 && byte != 0x7F) {
        out.push_back(c);
      }
    }
    void escape(char c) {
      if (c == 'c') out.push_back(kScreenCleared);  // a full reset
    }
    void control_sequence(char final_byte, std::string_view parameters) {
      if (clears_screen(final_byte, parameters)) out.push_back(kScreenCleared);
    }
  } visible{out};
  stream_.read(bytes, visible);
}

void StartupQuestionWatch::see_output(std::string_view bytes) {
  bool showing = showing_;
  if (answered_.exchange(false)) {
    showing = false;
    recent_.clear();
  }
  text_.read(bytes, recent_);
  if (const auto cleared = recent_.rfind(VisibleTerminalText::kScreenCleared); cleared != std::string::npos) {
    showing = false;  // whatever was drawn before is off the screen
    recent_.erase(0, cleared + 1);
  }
  if (shows_question(recent_)) {
    showing = true;
    recent_.clear();
  } else if (recent_.size() > kKeptBytes) {
    recent_.erase(0, recent_.size() - kKeptBytes);
  }
  set_showing(showing);
}

void StartupQuestionWatch::see_input(std::string_view data) {
  if (data.find_first_of("\r\n") != std::string_view::npos || data == std::string_view(&kEscape, 1)) {
    answered_.store(true);
  }
}

void StartupQuestionWatch::finish() { set_showing(false); }

void StartupQuestionWatch::set_showing(bool showing) {
  if (showing == showing_) return;
  showing_ = showing;
  if (on_change_) on_change_(showing);
}

}  // namespace corvanite
