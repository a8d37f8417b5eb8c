/*
 * Turns the JSON of a call into the typed values its handler takes. extract_arguments walks the
 * declared arguments, looks each key up and passes the value to read_argument, which picks the
 * reader for its kind. Readers return either the value or a bare reason; the reason is wrapped
 * once, at the top, with the key and command name. Nothing here throws on a wrong type, since each
 * reader tests the JSON type before it converts.
 */
#include "commands/command_args.h"

#include <charconv>
#include <limits>

namespace corvanite {

namespace {

// The shortest digits that read back to the same double, written as a plain decimal
// with a fraction part and never an exponent: 1.0, 12.5, 18446744073709552000.0.
std::string plain_decimal(double number) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest digits that round-trip. The scientific form
  // puts one digit before the point, so the exponent alone tells where the decimal point belongs.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific).ptr;
  const std::string_view text(buffer, end - buffer);  // [-]d[.ddd]e(+|-)xx
  const std::size_t e = text.find('e');
  const bool negative = text.front() == '-';
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is skipped.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  const long point = exponent + 1L;  // digits before the decimal point
  const long count = static_cast<long>(digits.size());
  std::string out = negative ? "-" : "";
  // All digits lie before the point: 1500 is 1.5e+03, digits "15", point 4, so two zeros are added
  // and the result is 1500.0.
  if (point >= count) {
    out += digits + std::string(point - count, '0') + ".0";
  } else if (point <= 0) {
    // All digits lie after the point: 0.05 is 5e-02, point -1, so one zero goes between "0." and
    // the 5.
    out += "0." + std::string(-point, '0') + digits;
  } else {
    // The point falls inside the digits: 12.5 is 1.25e+01, digits "125", point 2, giving "12" and
    // "5".
    out += digits.substr(0, point) + "." + digits.substr(point);
  }
  return out;
}

// What a value is, in the words of the JSON reader's type and value errors.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + plain_decimal(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      // dump adds the quotes and escapes; the replace handler keeps invalid UTF-8 from throwing
      // while an error is being written.
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "byte array";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

// Reads an integer of type Int; `expected` names the type in errors ("u16", "i64").
template <typename Int>
std::expected<Int, std::string> read_integer(const nlohmann::json& value, std::string_view expected) {
  // Unsigned storage is tested first because is_number_integer is true for it too. For u16, 65535
  // is read, 65536 is an invalid value, and 5.0 is an invalid type, as floats are not converted.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(number);
    return std::unexpected(invalid_value(value, expected));
  }
  if (value.is_number_integer()) {  // signed storage: negatives from the parser, any value built in code
    const auto number = value.get<std::int64_t>();
    // A negative number is compared with the minimum only: cast to unsigned it would look huge and
    // fail the upper bound, so -5 would be refused even as an i64.
    const bool fits = number >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
                      (number < 0 || static_cast<std::uint64_t>(number) <=
                                         static_cast<std::uint64_t>(std::numeric_limits<Int>::max()));
    if (fits) return static_cast<Int>(number);
    return std::unexpected(invalid_value(value, expected));
  }
  return std::unexpected(invalid_type(value, expected));
}

std::expected<std::string, std::string> read_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(invalid_type(value, "a string"));
}

std::expected<bool, std::string> read_flag(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return std::unexpected(invalid_type(value, "a boolean"));
}

std::expected<std::vector<std::string>, std::string> read_text_list(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& element : value) {
    // One wrong element fails the whole list, and the error describes that element, not the list.
    if (!element.is_string()) return std::unexpected(invalid_type(element, "a string"));
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

// Converts a reader's result into an ArgValue.
template <typename T>
std::expected<ArgValue, std::string> as_arg(std::expected<T, std::string> read) {
  if (!read) return std::unexpected(std::move(read).error());
  // Naming the alternative keeps the variant's index equal to the ArgKind, which the handler's
  // std::get relies on.
  return ArgValue(std::in_place_type<T>, std::move(read).value());
}

// An optional kind: absent and null both read as none; anything else is read as T.
template <typename T>
std::expected<ArgValue, std::string> as_optional_arg(const nlohmann::json* value,
                                                     std::expected<T, std::string> (*read)(const nlohmann::json&)) {
  if (value == nullptr || value->is_null()) return ArgValue(std::in_place_type<std::optional<T>>);
  auto read_value = read(*value);
  if (!read_value) return std::unexpected(std::move(read_value).error());
  return ArgValue(std::in_place_type<std::optional<T>>, std::move(read_value).value());
}

// as_optional_arg takes a reader with a single parameter, so these wrappers fix the type name.
std::expected<std::uint8_t, std::string> read_u8(const nlohmann::json& v) { return read_integer<std::uint8_t>(v, "u8"); }
std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& v) { return read_integer<std::uint32_t>(v, "u32"); }

// Must list exactly the kinds that read_argument reads through as_optional_arg. Another kind
// listed here would let a null pointer reach a dereference; an optional one left out would be
// reported as missing when absent.
bool is_optional(ArgKind kind) {
  return kind == ArgKind::OptionalText || kind == ArgKind::OptionalFlag || kind == ArgKind::OptionalU8 ||
         kind == ArgKind::OptionalU32;
}

// Reads one argument. `value` is null when the key is absent; only optional kinds
// accept that, the caller reports the absence of every other kind.
std::expected<ArgValue, std::string> read_argument(ArgKind kind, const nlohmann::json* value) {
  switch (kind) {
    case ArgKind::Text: return as_arg(read_text(*value));
    case ArgKind::OptionalText: return as_optional_arg(value, read_text);
    case ArgKind::Flag: return as_arg(read_flag(*value));
    case ArgKind::OptionalFlag: return as_optional_arg(value, read_flag);
    case ArgKind::U16: return as_arg(read_integer<std::uint16_t>(*value, "u16"));
    case ArgKind::OptionalU8: return as_optional_arg(value, read_u8);
    case ArgKind::OptionalU32: return as_optional_arg(value, read_u32);
    case ArgKind::I64: return as_arg(read_integer<std::int64_t>(*value, "i64"));
    case ArgKind::TextList: return as_arg(read_text_list(*value));
    case ArgKind::CodeRef: return as_arg(read_code_ref_argument(*value));
    case ArgKind::Priority: return as_arg(read_priority_argument(*value));
    case ArgKind::TaskState: return as_arg(read_task_state_argument(*value));
    // An explicit null is passed on as a JSON null; only an absent key is refused.
    case ArgKind::JsonValue: return ArgValue(std::in_place_type<nlohmann::json>, *value);
  }
  return std::unexpected(std::string("unknown argument kind"));
}

template <typename... Parts>
std::string concat(const Parts&... parts) {
  std::string text;
  (text.append(std::string_view(parts)), ...);
  return text;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return concat("invalid args `", key, "` for command `", command, "`: ", reason);
}

}  // namespace

std::expected<ArgValues, std::string> extract_arguments(const CommandSignature& spec, const nlohmann::json& args) {
  ArgValues values;
  values.reserve(spec.arg_count);
  for (const ArgSignature& arg : spec.args()) {
    const auto fail = [&](std::string_view reason) {
      return std::unexpected(invalid_args(arg.key, spec.name, reason));
    };
    // Tested per argument, so a command that declares none accepts a bytes payload.
    if (args.is_binary()) {
      return fail(concat("command ", spec.name, " expected a value for key ", arg.key,
                         " but the IPC call used a bytes payload"));
    }
    // Stays null both for an absent key and for a call that is not an object; a key given as null
    // yields a non-null pointer to a JSON null.
    const nlohmann::json* value = nullptr;
    if (args.is_object()) {
      const auto found = args.find(arg.key);
      if (found != args.end()) value = &*found;
    }
    if (value == nullptr && !is_optional(arg.kind)) {
      return fail(concat("command ", spec.name, " missing required key ", arg.key));
    }
    auto read = read_argument(arg.kind, value);
    if (!read) return fail(read.error());
    values.push_back(std::move(read).value());
  }
  return values;
}

}  // namespace corvanite
