#include "util/error_text.h"

#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

constexpr std::size_t kHalf = kErrorTextBytes / 2;

// How many bytes at the end of `text` begin a character that the cut left unfinished.
std::size_t unfinished_tail(std::string_view text) {
  std::size_t back = 0;
  while (back < text.size() && back < 4 && is_utf8_continuation(text[text.size() - 1 - back])) ++back;
  if (back == text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[text.size() - 1 - back]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > back + 1 ? back + 1 : 0;
}

// How many bytes at the start of `text` finish a character begun before the cut.
std::size_t finishing_head(std::string_view text) {
  std::size_t front = 0;
  while (front < text.size() && front < 3 && is_utf8_continuation(text[front])) ++front;
  return front;
}

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

std::string left_out_note(std::uint64_t bytes) {
  return "(" + grouped(bytes) + (bytes == 1 ? " byte" : " bytes") + " left out)";
}

// What stands after a start whose rest was never read.
std::string unread_note(std::optional<std::uint64_t> bytes) {
  return "\u2026 " + (bytes ? left_out_note(*bytes) : std::string("(the rest left out)"));
}

}  // namespace

void ErrorTextIntake::add(std::string_view piece) {
  if (start_.size() < kHalf) {
    const std::size_t taken = std::min(piece.size(), kHalf - start_.size());
    start_.append(piece.substr(0, taken));
    piece.remove_prefix(taken);
  }
  if (piece.size() >= kHalf) {
    dropped_ += end_.size() + piece.size() - kHalf;
    end_.assign(piece.substr(piece.size() - kHalf));
    return;
  }
  end_.append(piece);
  // Shortened once it holds twice its half, so that each byte is moved at most once.
  if (end_.size() >= 2 * kHalf) {
    dropped_ += end_.size() - kHalf;
    end_.erase(0, end_.size() - kHalf);
  }
}

void ErrorTextIntake::add_unread(std::optional<std::uint64_t> bytes) {
  if (bytes && *bytes == 0) return;
  unread_ = true;
  if (bytes) unread_bytes_ = unread_bytes_.value_or(0) + *bytes;
}

bool ErrorTextIntake::cut() const { return unread_ || dropped_ > 0 || end_.size() > kHalf; }

std::string ErrorTextIntake::text() const {
  std::string_view start = start_;
  std::string_view end = end_;
  std::uint64_t dropped = dropped_;
  if (end.size() > kHalf) {
    dropped += end.size() - kHalf;
    end.remove_prefix(end.size() - kHalf);
  }
  std::string text;
  if (dropped == 0) {
    // Start and end meet: nothing between them was left out.
    std::string whole(start);
    whole.append(end);
    std::optional<std::uint64_t> unread = unread_bytes_;
    if (unread_) {
      // A character the unread rest would have finished is left out with it.
      const std::size_t unfinished = unfinished_tail(whole);
      whole.resize(whole.size() - unfinished);
      if (unread) *unread += unfinished;
    }
    text = std::string(trim_white_space(sanitize_utf8(whole)));
    if (unread_) text += unread_note(unread);
    return text;
  }
  // The characters the cut went through are left out with what lay between.
  const std::size_t unfinished = unfinished_tail(start);
  const std::size_t finishing = finishing_head(end);
  start.remove_suffix(unfinished);
  end.remove_prefix(finishing);
  dropped += unfinished + finishing;
  text = std::string(trim_white_space(sanitize_utf8(start)));
  text += "\u2026 " + left_out_note(dropped) + " \u2026";
  text += trim_white_space(sanitize_utf8(end));
  if (unread_) text += unread_note(unread_bytes_);
  return text;
}

std::string error_text(std::string_view text) {
  ErrorTextIntake intake;
  intake.add(text);
  return intake.text();
}

}  // namespace corvanite
