#include "util/decimal.h"

#include <charconv>

namespace corvanite {

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  // from_chars takes a "-" but not a "+"; a "+" is dropped here, and a sign that is
  // followed by another sign is refused below, as from_chars would accept "-" once.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  const std::size_t digits_from = text.front() == '-' ? 1 : 0;
  if (digits_from == text.size() || text[digits_from] < '0' || text[digits_from] > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace corvanite
