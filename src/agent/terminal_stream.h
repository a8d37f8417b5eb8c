// Splits a terminal's output stream, read in blocks of any size (a sequence may be
// split between two blocks), into the bytes it prints and the sequences that steer
// it. Title, link, device and application strings are passed over whole; so is a
// character set choice. A handler has
//   void text(char byte);  // a byte to print, control characters among them
//   void escape(char final_byte);  // an escape and one byte, as ESC 7 or ESC c
//   void control_sequence(char final_byte, std::string_view parameters);
// where the parameters are those of a control sequence introducer ("?1049", "2;5"),
// kept to their first kParameterBytes bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanite {

class TerminalStream {
 public:
  // The parameters that steer drawing are a few bytes; longer ones are colours.
  static constexpr std::size_t kParameterBytes = 8;

  template <class Handler>
  void read(std::string_view bytes, Handler& handler);

 private:
  enum class State : std::uint8_t { Text, Escape, EscapeIntermediate, ControlSequence, String, StringEscape };
  static constexpr char kEscape = '\x1b';
  static constexpr char kBell = '\x07';

  template <class Handler>
  void after_escape(char c, Handler& handler);

  State state_ = State::Text;
  std::string parameters_;
};

template <class Handler>
void TerminalStream::after_escape(char c, Handler& handler) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '[') {
    parameters_.clear();
    state_ = State::ControlSequence;
  } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
    state_ = State::String;
  } else if (byte >= 0x20 && byte <= 0x2F) {
    state_ = State::EscapeIntermediate;
  } else if (c == kEscape) {
    state_ = State::Escape;
  } else {
    state_ = State::Text;
    handler.escape(c);
  }
}

template <class Handler>
void TerminalStream::read(std::string_view bytes, Handler& handler) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Text:
        if (c == kEscape) {
          state_ = State::Escape;
        } else {
          handler.text(c);
        }
        break;
      case State::Escape:
        after_escape(c, handler);
        break;
      case State::EscapeIntermediate:
        if (byte < 0x20 || byte > 0x2F) state_ = State::Text;
        break;
      case State::ControlSequence:
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::Text;
          handler.control_sequence(c, std::string_view(parameters_));
        } else if (c == kEscape) {
          state_ = State::Escape;
        } else if (byte >= 0x30 && byte <= 0x3F && parameters_.size() < kParameterBytes) {
          parameters_.push_back(c);
        } else if (byte > 0x7E) {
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
          after_escape(c, handler);
        }
        break;
    }
  }
}

}  // namespace corvanite
