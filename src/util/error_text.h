// What a peer says when it fails (a server's error reply, a program's standard error)
// is cut to kErrorTextBytes before the program reads or shows it, and the cut is said:
// the user learns how it began, how it ended and how much lay between, never the
// whole of a reply or a stream that a peer can make as large as it likes. Every place
// that turns such bytes into an error text goes through here (the test
// `error_texts` lists them). An ErrorTextIntake is a plain value used by one thread;
// error_text is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

// The most of a failing peer's text that is kept: a message of a few lines, and more
// than any service or program here writes for one failure.
inline constexpr std::size_t kErrorTextBytes = 4096;

// Takes a peer's text piece by piece as it arrives: keeps the first half of
// kErrorTextBytes from its start and the last half from its end, and only counts
// what lies between, so that what it holds stays bounded however much comes.
class ErrorTextIntake {
 public:
  void add(std::string_view piece);
  // Bytes that followed what was added and were never read (a reply closed once its
  // start had come): their number when the peer announced it, else none.
  void add_unread(std::optional<std::uint64_t> bytes);

  // Whether anything was left out.
  bool cut() const;
  // The text as UTF-8 (ill-formed sequences replaced), white space trimmed at both
  // ends; where it was cut, "… (N bytes left out) …" between its start and its end,
  // or "… (N bytes left out)" / "… (the rest left out)" after a start whose rest was
  // not read.
  std::string text() const;

 private:
  std::string start_;
  std::string end_;  // may hold up to twice its half before it is shortened
  std::uint64_t dropped_ = 0;
  bool unread_ = false;
  std::optional<std::uint64_t> unread_bytes_;
};

// A text already in memory, cut as the intake cuts it.
std::string error_text(std::string_view text);

}  // namespace corvanite
