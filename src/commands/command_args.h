// Reading a command's named arguments from the JSON object of a call: each argument by
// its key (exact, case-sensitive) and its kind, in declared order, stopping at the
// first failure with the "invalid args" text the page shows. Keys the command does not
// declare are ignored. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_signature.h"
#include "commands/model_argument_readers.h"

namespace corvanite {

// One extracted argument; the alternative's index is its ArgKind.
using ArgValue = std::variant<std::string,                 // Text
                              std::optional<std::string>,  // OptionalText
                              bool,                        // Flag
                              std::optional<bool>,         // OptionalFlag
                              std::uint16_t,               // U16
                              std::optional<std::uint8_t>, // OptionalU8
                              std::optional<std::uint32_t>,// OptionalU32
                              std::int64_t,                // I64
                              std::vector<std::string>,    // TextList
                              CodeRef,                     // CodeRef
                              Priority,                    // Priority
                              TaskState,                   // TaskState
                              nlohmann::json>;             // JsonValue

static_assert(std::variant_size_v<ArgValue> == static_cast<std::size_t>(ArgKind::JsonValue) + 1);

using ArgValues = std::vector<ArgValue>;

// The named arguments of `spec`, read from `args`. `args` is normally an object; a
// binary value stands for a call whose body was raw bytes, and any other value reads
// as an object without keys. On failure: the whole text
// "invalid args `{key}` for command `{name}`: {reason}".
std::expected<ArgValues, std::string> extract_arguments(const CommandSignature& spec, const nlohmann::json& args);

}  // namespace corvanite
