// Recognises, in the raw output of an agent's terminal, that the agent waits on one
// of the questions it asks before it does anything (whether to trust the folder it
// was started in and what its settings pre-approve, whether to run without its
// permission checks): a selection list whose first option is "No, exit" or begins
// "No, continue without", whose second begins "Yes, I", with the selection mark "❯"
// on one of them. No hook runs while such a question is open, so only its
// terminal shows that the agent waits for the user. The question counts as gone once
// the user answers it (Enter or Escape typed into the terminal) or the screen is
// cleared after it. Each block of output is looked at once, in stream order, with a
// few dozen bytes kept between blocks; nothing else of the output is kept.
// see_output and finish are called by the one reader thread of the session;
// see_input is safe from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "agent/terminal_stream.h"

namespace corvanite {

// The visible characters of a terminal's output stream, without blanks, control
// characters and escape sequences, read in blocks of any size (a sequence may be
// split between two blocks). Whatever clears the whole screen (erase display,
// switching between the main and the alternate screen, a full reset) comes out as
// kScreenCleared.
class VisibleTerminalText {
 public:
  static constexpr char kScreenCleared = '\f';
  // Appends the visible text of `bytes` to `out`.
  void read(std::string_view bytes, std::string& out);

 private:
  TerminalStream stream_;
};

class StartupQuestionWatch {
 public:
  // `on_change` hears true when the question shows and false when it has gone; it is
  // called on the thread that reads the output, never with a lock held.
  explicit StartupQuestionWatch(std::function<void(bool waiting)> on_change) : on_change_(std::move(on_change)) {}

  // Reads the next block of the terminal's output.
  void see_output(std::string_view bytes);
  // Notes what the user typed: Enter or a lone Escape answers an open question, which
  // then counts as gone unless the next output shows it again.
  void see_input(std::string_view data);
  // The output has ended: an open question is gone with the agent.
  void finish();
  bool showing() const { return showing_; }

 private:
  void set_showing(bool showing);

  std::function<void(bool)> on_change_;
  VisibleTerminalText text_;
  std::string recent_;  // the visible text since the last clear, its newest bytes only
  bool showing_ = false;
  std::atomic<bool> answered_{false};
};

}  // namespace corvanite
