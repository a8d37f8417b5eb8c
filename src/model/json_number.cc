/*
 * Turns finite doubles into the shortest digits that read back as the same value. Both public
 * functions handle NaN and infinities first, because the splitting step expects digits, then lay
 * out the split number. One writes plain decimal at any magnitude, while the other switches to an
 * exponent for very large or small values.
 */
#include "model/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace corvanite {
namespace {

// The shortest round-trip digits of a finite double and where its decimal point
// goes: value = 0.DIGITS × 10^point, with the sign apart.
struct Decimal {
  bool negative = false;
  char digits[24] = {};
  int length = 0;
  int point = 0;
};

Decimal decompose(double value) {
  char buffer[40];
  // Shortest scientific form, such as "-1.8446744073709552e+19" or "0e+00".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, result.ptr - buffer);
  Decimal d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') d.digits[d.length++] = text[i];
  }
  int exponent = 0;
  // from_chars rejects a leading plus, so it is skipped; a minus is left to be parsed.
  std::from_chars(text.data() + i + 1 + (text[i + 1] == '+'), text.data() + text.size(), exponent);
  d.point = exponent + 1;
  return d;
}

// Writes the digits as plain decimal: "0.000ddd", "dd.dd" or "ddd000.0".
void append_plain(std::string& out, const Decimal& d) {
  const std::string_view digits(d.digits, d.length);
  if (d.point <= 0) {
    out += "0.";
    out.append(-d.point, '0');
    out += digits;
  } else if (d.point >= d.length) {
    out += digits;
    // For 1500 the digits are "15" and point is 4, so two zeros are added.
    out.append(d.point - d.length, '0');
    out += ".0";
  } else {
    out += digits.substr(0, d.point);
    out += '.';
    out += digits.substr(d.point);
  }
}

}  // namespace

std::string format_float_plain(double value) {
  std::string out;
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const Decimal d = decompose(value);
  if (d.negative) out += '-';
  append_plain(out, d);
  return out;
}

void append_json_double(std::string& out, double value) {
  // JSON has no literal for NaN or infinity.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const Decimal d = decompose(value);
  if (d.negative) out += '-';
  // Plain form covers 1e-6 (point -5) up to, but not including, 1e21 (point 22); 1e-7 has point -6
  // and comes out as "1e-7".
  if (d.point > -6 && d.point <= 21) {
    append_plain(out, d);
    return;
  }
  out += d.digits[0];
  if (d.length > 1) {
    out += '.';
    out.append(d.digits + 1, d.length - 1);
  }
  out += 'e';
  char exponent[8];
  const auto result = std::to_chars(exponent, exponent + sizeof exponent, d.point - 1);
  out.append(exponent, result.ptr);
}

}  // namespace corvanite
