// Reading JSON from outside the program (other installations' events, the sync
// server's replies, a tracker's answers, an agent's tool calls and hooks) through the
// records' declarations, every field held to the bound its shape declares
// (model/json_fields.h). Each reader here lists the shape it reads, by its own
// instantiation, in outside_readers(): the test of bounds walks every shape read from
// outside from that list, which no one keeps by hand. The readers are pure and safe
// from any thread; the list is complete before main() and read-only after.
#pragma once

#include <algorithm>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_fields.h"
#include "model/json_parse.h"

namespace corvanite {

// A field of a shape read from outside, as the test of bounds walks it.
struct OutsideField {
  enum class Kind { Text, Number, List, Value, Record, Fixed, Unknown };
  Kind kind = Kind::Unknown;
  std::string key;        // empty for a list's entry and for the document itself
  bool required = false;  // its record does not read without it
  ContentBound text;      // Text; List: its entries
  NumberBound number;     // Number, within [type_min, type_max]
  std::int64_t type_min = 0;
  std::int64_t type_max = 0;
  ValueBound value;               // Value
  std::string example;            // Fixed: a JSON text of a value it reads
  std::string type_name;          // Record: its shape's name; Unknown: what it is
  bool refused_alone = false;     // Record (kRefusedAlone)
  bool recursive = false;         // Record: met again inside itself
  std::vector<OutsideField> children;  // Record: its fields; List: its entry
};

// One reader of input from outside: the document it reads, and how it reads a JSON
// text of that document, giving the first error or refusal it meets (a refusal kept
// in a record refused alone counts), or none.
struct OutsideReader {
  std::string name;
  OutsideField document;
  std::optional<std::string> (*refusal_of)(std::string_view text) = nullptr;
};

// Every reader of this program's code, in no particular order.
const std::vector<OutsideReader>& outside_readers();
bool register_outside_reader(OutsideReader reader);

namespace json_detail {

inline constexpr NoBound kNoDocumentBound{};

template <class T>
inline constexpr bool kIsVectorType = false;
template <class T>
inline constexpr bool kIsVectorType<std::vector<T>> = true;

// A value read as one of several records: as its first where that reads, the others
// standing for what did not (each with a `reason`), as a pulled page's element is.
template <class T>
inline constexpr bool kIsVariantType = false;
template <class... T>
inline constexpr bool kIsVariantType<std::variant<T...>> = true;

template <class T, class Bound>
OutsideField describe_value(std::string key, bool required, const Bound& bound, std::vector<std::type_index>& open);

template <class R>
void describe_fields(OutsideField& record, std::vector<std::type_index>& open) {
  each_field_while<R>([&](auto index) {
    constexpr std::size_t I = decltype(index)::value;
    using Field = FieldAt<R, I>;
    record.children.push_back(describe_value<typename Field::Value>(std::string(field_key<R, I>()), Field::required,
                                                                    field_bound<R, I>(), open));
    return true;
  });
}

template <class T, class Bound>
OutsideField describe_value(std::string key, bool required, const Bound& bound, std::vector<std::type_index>& open) {
  OutsideField field;
  field.key = std::move(key);
  field.required = required;
  using Kind = OutsideField::Kind;
  if constexpr (std::is_same_v<T, std::string>) {
    field.kind = Kind::Text;
    field.text = bound;
  } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint32_t>) {
    field.kind = Kind::Number;
    field.number = bound;
    field.type_min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    field.type_max = static_cast<std::int64_t>(std::numeric_limits<T>::max());
  } else if constexpr (std::is_same_v<T, bool>) {
    field.kind = Kind::Fixed;
    field.example = "false";
  } else if constexpr (WireEnum<T>) {
    field.kind = Kind::Fixed;
    field.example = "\"" + std::string(EnumNames<T>::names[0]) + "\"";
  } else if constexpr (kIsOptional<T>) {
    return describe_value<typename T::value_type>(std::move(field.key), false, bound, open);
  } else if constexpr (kIsVariantType<T>) {
    return describe_value<std::variant_alternative_t<0, T>>(std::move(field.key), required, bound, open);
  } else if constexpr (kIsVectorType<T>) {
    field.kind = Kind::List;
    field.text = bound.entries;
    field.children.push_back(describe_value<typename T::value_type>("", true, bound.each, open));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    field.kind = Kind::Value;
    field.value = bound;
  } else if constexpr (ShapedRecord<T>) {
    field.kind = Kind::Record;
    field.type_name = std::string(JsonShape<T>::name);
    field.refused_alone = kRefusedAlone<T>;
    const std::type_index type(typeid(T));
    if (std::find(open.begin(), open.end(), type) != open.end()) {
      field.recursive = true;
      return field;
    }
    open.push_back(type);
    describe_fields<T>(field, open);
    open.pop_back();
  } else {
    field.type_name = typeid(T).name();
  }
  return field;
}

template <class T, class Bound>
OutsideField describe_document(const Bound& bound) {
  std::vector<std::type_index> open;
  return describe_value<T>("", true, bound, open);
}

// The first refusal kept in a record refused alone anywhere in the value.
template <class T>
std::optional<std::string> kept_refusal(const T& value) {
  if constexpr (kIsOptional<T>) {
    return value ? kept_refusal(*value) : std::nullopt;
  } else if constexpr (kIsVectorType<T>) {
    for (const auto& element : value) {
      if (auto refusal = kept_refusal(element)) return refusal;
    }
    return std::nullopt;
  } else if constexpr (kIsVariantType<T>) {
    return std::visit(
        [](const auto& held) -> std::optional<std::string> {
          if constexpr (ShapedRecord<std::decay_t<decltype(held)>>) {
            return kept_refusal(held);
          } else {
            return held.reason;
          }
        },
        value);
  } else if constexpr (ShapedRecord<T>) {
    if constexpr (kRefusedAlone<T>) {
      if (value.refusal) return value.refusal;
    }
    std::optional<std::string> refusal;
    each_field_while<T>([&](auto index) {
      refusal = kept_refusal(value.*FieldAt<T, decltype(index)::value>::member);
      return !refusal;
    });
    return refusal;
  } else {
    return std::nullopt;
  }
}

template <class T>
std::string reader_name() {
  if constexpr (kIsVectorType<T>) {
    return "list of " + reader_name<typename T::value_type>();
  } else {
    return std::string(JsonShape<T>::name);
  }
}

// Lists the reader once, at start-up, when its reading function is instantiated.
template <class T, const auto& Bound, auto RefusalOf>
struct OutsideRegistration {
  static inline const bool registered =
      register_outside_reader({reader_name<T>(), describe_document<T>(Bound), RefusalOf});
};

template <class T, const auto& Bound>
std::optional<std::string> document_refusal(std::string_view text);
template <class T>
std::optional<std::string> value_tree_refusal(std::string_view text);

// Reads one complete JSON text from outside as a T, every field within its bound: a
// value past it fails the reading with the refusal that names it, unless it lies in
// a record refused alone, which keeps it. `Bound` is a list document's own bound.
template <class T, const auto& Bound = kNoDocumentBound>
std::expected<T, JsonError> read_outside_document(std::string_view text) {
  (void)OutsideRegistration<T, Bound, &document_refusal<T, Bound>>::registered;
  Reading reading = Reading::from_outside();
  return read_document<T>(text, Bound, reading);
}

// The same from a parsed value tree (an agent's tool call, a hook's body).
template <class T>
std::expected<T, JsonError> read_outside_value_tree(const nlohmann::json& tree) {
  (void)OutsideRegistration<T, kNoDocumentBound, &value_tree_refusal<T>>::registered;
  Reading reading = Reading::from_outside();
  return read_value_tree<T>(tree, {}, reading);
}

template <class T, const auto& Bound>
std::optional<std::string> document_refusal(std::string_view text) {
  auto value = read_outside_document<T, Bound>(text);
  if (!value) return value.error().message;
  return kept_refusal(*value);
}

template <class T>
std::optional<std::string> value_tree_refusal(std::string_view text) {
  auto tree = parse_json_value(text);
  if (!tree) return tree.error().message;
  auto value = read_outside_value_tree<T>(*tree);
  if (!value) return value.error().message;
  return kept_refusal(*value);
}

}  // namespace json_detail
}  // namespace corvanite
