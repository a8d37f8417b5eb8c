// Reading whole decimal integers out of text typed by people or printed by tools.
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanite {

// The text as a signed 64-bit integer: an optional "+" or "-", then one or more ASCII
// digits and nothing else, within range; none for anything else.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

}  // namespace corvanite
