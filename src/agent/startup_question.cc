#include "agent/startup_question.h"

#include <array>

namespace corvanite {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// The two options as the agent draws them, blanks left out, with the selection mark
// on the first or on the second: the "Yes" option goes on with the folder's trust or
// the permission mode it asks about.
constexpr std::array<std::string_view, 2> kQuestionForms = {"\u276FNo,exitYes,I", "No,exit\u276FYes,I"};

// Enough of the visible text to find a form that a block boundary cut in two.
constexpr std::size_t kKeptBytes = 64;

// A control sequence's parameters are a few bytes; longer ones are not what is looked for.
constexpr std::size_t kParameterBytes = 8;

bool clears_screen(char final_byte, std::string_view parameters) {
  if (final_byte == 'J') return parameters == "2" || parameters == "3";
  if (final_byte == 'h' || final_byte == 'l') return parameters == "?1049" || parameters == "?1047" || parameters == "?47";
  return false;
}

bool shows_question(std::string_view text) {
  for (std::string_view form : kQuestionForms) {
    if (text.find(form) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

void VisibleTerminalText::end_control_sequence(char final_byte, std::string& out) {
  if (clears_screen(final_byte, parameters_)) out.push_back(kScreenCleared);
  parameters_.clear();
  state_ = State::Text;
}

void VisibleTerminalText::after_escape(char c, std::string& out) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '[') {
    state_ = State::ControlSequence;
  } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
    state_ = State::String;  // a title, link, device or application string
  } else if (byte >= 0x20 && byte <= 0x2F) {
    state_ = State::EscapeIntermediate;  // a character set choice and the like
  } else {
    if (c == 'c') out.push_back(kScreenCleared);  // a full reset
    state_ = c == kEscape ? State::Escape : State::Text;
  }
}

void VisibleTerminalText::read(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Text:
        if (c == kEscape) {
          state_ = State::Escape;
        } else if (byte == 0xA0 && !out.empty() && static_cast<unsigned char>(out.back()) == 0xC2) {
          out.pop_back();  // a no-break space is a blank too
        } else if (byte > 0x20 && byte != 0x7F) {
          out.push_back(c);
        }
        break;
      case State::Escape:
        after_escape(c, out);
        break;
      case State::EscapeIntermediate:
        if (byte < 0x20 || byte > 0x2F) state_ = State::Text;
        break;
      case State::ControlSequence:
        if (byte >= 0x40 && byte <= 0x7E) {
          end_control_sequence(c, out);
        } else if (c == kEscape) {
          parameters_.clear();
          state_ = State::Escape;
        } else if (byte >= 0x30 && byte <= 0x3F && parameters_.size() < kParameterBytes) {
          parameters_.push_back(c);
        } else if (byte > 0x7E) {
          parameters_.clear();
          state_ = State::Text;  // not a control sequence after all
        }
        break;
      case State::String:
        if (c == kBell) state_ = State::Text;
        if (c == kEscape) state_ = State::StringEscape;
        break;
      case State::StringEscape:
        // The string terminator, or the string cut short by another sequence.
        if (c == '\\') {
          state_ = State::Text;
        } else {
          after_escape(c, out);
        }
        break;
    }
  }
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
