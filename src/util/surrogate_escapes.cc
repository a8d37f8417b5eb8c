#include "util/surrogate_escapes.h"

#include "util/text.h"

namespace corvanite {
namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";

bool is_leading(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trailing(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The unit of the "\uXXXX" escape at `at`, or -1.
int escape_unit(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  return read_hex4(text.data() + at + 2, text.data() + text.size());
}

// Every surrogate escape begins "\ud" or "\uD": most lines have none at all.
bool may_hold_surrogate_escape(std::string_view text) {
  return text.find("\\ud") != std::string_view::npos || text.find("\\uD") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text) {
  if (!may_hold_surrogate_escape(text)) return std::nullopt;
  constexpr std::size_t kEscapeLength = 6;  // \uXXXX
  std::string out;
  std::size_t copied = 0;  // text before this is in `out` already
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    if (!in_string || c != '\\') continue;
    const int unit = escape_unit(text, i);
    if (unit < 0) {
      ++i;  // another escape (or a broken one, left for the reader to refuse)
      continue;
    }
    std::size_t end = i + kEscapeLength;
    if (is_leading(unit) && is_trailing(escape_unit(text, end))) {
      end += kEscapeLength;  // a whole pair
    } else if (is_leading(unit) || is_trailing(unit)) {
      out.append(text.substr(copied, i - copied));
      out.append(kReplacementEscape);
      copied = end;
    }
    i = end - 1;
  }
  if (copied == 0) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace corvanite
