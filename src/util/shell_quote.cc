/*
 * Quotes text so that a POSIX shell reads it as one literal word, even when it is empty.
 */
#include "util/shell_quote.h"

namespace corvanite {

std::string shell_single_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped within single quotes, so the quoting closes, adds an escaped quote
      // and opens again.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::vector<std::string> shell_single_quote(const std::vector<std::string>& texts) {
  std::vector<std::string> quoted;
  quoted.reserve(texts.size());
  for (const std::string& text : texts) quoted.push_back(shell_single_quote(text));
  return quoted;
}

}  // namespace corvanite
