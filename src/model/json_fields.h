// The model's descriptor layer. Each record declares its fields once, one line
// per field (key, member, rule), in a JsonShape; the templates here read it in
// the three modes (text, buffered, value) and write it in the three forms
// (compact, pretty, value tree), so no record repeats the reading code.
// Internal to src/model. Everything here is stateless and safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/enums.h"
#include "model/json_error.h"
#include "model/json_text_reader.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "util/utf8.h"

namespace corvanite::json_detail {

inline std::unexpected<JsonError> fail(JsonError error) { return std::unexpected(std::move(error)); }
// An error without position: buffered and value reading.
inline std::unexpected<JsonError> fail(std::string message) {
  return std::unexpected(JsonError{std::move(message), std::nullopt});
}

// ---------------------------------------------------------------------------
// The two value trees that buffered and value reading walk: our JsonValue (members
// in text order, duplicates kept) and nlohmann::json (members sorted, unique).
// Readers take the tree as `Tree&`: a JsonValue buffer belongs to the reader, so
// its strings are moved out; a caller's nlohmann tree is const and copied from.

enum class TreeKind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

inline TreeKind kind_of(const JsonValue& v) { return static_cast<TreeKind>(v.kind()); }
inline bool bool_of(const JsonValue& v) { return v.as_bool(); }
inline const std::string& string_of(const JsonValue& v) { return v.as_string(); }
inline std::string&& take_string(JsonValue& v) { return std::move(v.as_string()); }
inline std::size_t size_of(const JsonValue& v) {
  return v.kind() == JsonValue::Kind::Array ? v.as_array().size() : v.as_object().size();
}
inline JsonValue& element_of(JsonValue& v, std::size_t i) { return v.as_array()[i]; }
inline JsonNumber number_of(const JsonValue& v) {
  JsonNumber n;
  switch (v.kind()) {
    case JsonValue::Kind::Negative: n.kind = JsonNumber::Kind::Negative, n.negative_value = v.as_negative(); break;
    case JsonValue::Kind::Float: n.kind = JsonNumber::Kind::Float, n.float_value = v.as_float(); break;
    default: n.unsigned_value = v.as_unsigned();
  }
  return n;
}
template <class F>
JsonStatus each_member(JsonValue& v, F&& visit) {
  for (JsonMember& member : v.as_object()) {
    if (auto status = visit(std::string_view(member.key), member.value); !status) return status;
  }
  return {};
}

inline TreeKind kind_of(const nlohmann::json& v) {
  using Type = nlohmann::json::value_t;
  switch (v.type()) {
    case Type::boolean: return TreeKind::Bool;
    case Type::number_unsigned: return TreeKind::Unsigned;
    case Type::number_integer: return v.get<std::int64_t>() < 0 ? TreeKind::Negative : TreeKind::Unsigned;
    case Type::number_float: return TreeKind::Float;
    case Type::string: return TreeKind::String;
    case Type::array: return TreeKind::Array;
    case Type::object: return TreeKind::Object;
    default: return TreeKind::Null;
  }
}
inline bool bool_of(const nlohmann::json& v) { return v.get<bool>(); }
inline const std::string& string_of(const nlohmann::json& v) { return v.get_ref<const std::string&>(); }
inline const std::string& take_string(const nlohmann::json& v) { return string_of(v); }
inline std::size_t size_of(const nlohmann::json& v) { return v.size(); }
inline const nlohmann::json& element_of(const nlohmann::json& v, std::size_t i) { return v[i]; }
inline JsonNumber number_of(const nlohmann::json& v) {
  JsonNumber n;
  switch (kind_of(v)) {
    case TreeKind::Negative: n.kind = JsonNumber::Kind::Negative, n.negative_value = v.get<std::int64_t>(); break;
    case TreeKind::Float: n.kind = JsonNumber::Kind::Float, n.float_value = v.get<double>(); break;
    default: n.unsigned_value = v.get<std::uint64_t>();
  }
  return n;
}
template <class F>
JsonStatus each_member(const nlohmann::json& v, F&& visit) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (auto status = visit(std::string_view(it.key()), it.value()); !status) return status;
  }
  return {};
}

// What the two reading modes do differently.
template <class Tree>
struct TreeMode;  // by the reader's Tree: JsonValue or const nlohmann::json
template <>
struct TreeMode<JsonValue> {
  // An enumeration's key form may carry {} as well as null.
  static constexpr bool kUnitMayBeEmptyObject = true;
  static std::string surplus(std::size_t length, std::size_t fields) {
    return json_message::invalid_length(length, json_message::element_count(fields) + " in sequence");
  }
};
template <>
struct TreeMode<const nlohmann::json> {
  static constexpr bool kUnitMayBeEmptyObject = false;
  static std::string surplus(std::size_t length, std::size_t) {
    return json_message::invalid_length(length, "fewer elements in array");
  }
};

template <class Tree>
std::string describe(const Tree& v) {
  switch (kind_of(v)) {
    case TreeKind::Null: return std::string(json_found::kNull);
    case TreeKind::Bool: return json_found::boolean(bool_of(v));
    case TreeKind::String: return json_found::string(string_of(v));
    case TreeKind::Array: return std::string(json_found::kSequence);
    case TreeKind::Object: return std::string(json_found::kMap);
    default: return describe_number(number_of(v));
  }
}

inline bool is_number(TreeKind kind) {
  return kind == TreeKind::Unsigned || kind == TreeKind::Negative || kind == TreeKind::Float;
}

// ---------------------------------------------------------------------------
// Codecs: how one value type is read in each mode and written in each form.
//   static JsonStatus read(JsonTextReader&, T&);
//   template <class Tree> static JsonStatus read_tree(Tree&, T&);
//   static void write(JsonWriter&, const T&);
//   static nlohmann::json to_value(const T&);

template <class T>
struct JsonCodec;

template <>
struct JsonCodec<std::string> {
  static constexpr std::string_view kExpecting = "a string";
  static JsonStatus read(JsonTextReader& r, std::string& out) {
    if (r.peek_token() != '"') return fail(r.invalid_type(kExpecting));
    return r.read_string(out);
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, std::string& out) {
    if (kind_of(v) != TreeKind::String) return fail(json_message::invalid_type(describe(v), kExpecting));
    out = take_string(v);
    return {};
  }
  static void write(JsonWriter& w, const std::string& v) { w.string_value(v); }
  // Value trees hold valid UTF-8 only, so that dumping them can never fail.
  static nlohmann::json to_value(const std::string& v) { return is_valid_utf8(v) ? v : sanitize_utf8(v); }
};

template <>
struct JsonCodec<bool> {
  static constexpr std::string_view kExpecting = "a boolean";
  static JsonStatus read(JsonTextReader& r, bool& out) {
    const int c = r.peek_token();
    if (c != 't' && c != 'f') return fail(r.invalid_type(kExpecting));
    out = c == 't';
    return r.read_literal(out ? "true" : "false");
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, bool& out) {
    if (kind_of(v) != TreeKind::Bool) return fail(json_message::invalid_type(describe(v), kExpecting));
    out = bool_of(v);
    return {};
  }
  static void write(JsonWriter& w, bool v) { w.bool_value(v); }
  static nlohmann::json to_value(bool v) { return v; }
};

// int64 ("i64") and uint32 ("u32") fields.
template <class Int>
struct IntegerCodec {
  static constexpr std::string_view kExpecting = std::is_signed_v<Int> ? "i64" : "u32";

  // The number as an Int, or the message of why it is not one.
  static std::optional<std::string> convert(const JsonNumber& n, Int& out) {
    using Limits = std::numeric_limits<Int>;
    switch (n.kind) {
      case JsonNumber::Kind::Unsigned:
        if (n.unsigned_value > static_cast<std::uint64_t>(Limits::max())) {
          return json_message::invalid_value(describe_number(n), kExpecting);
        }
        out = static_cast<Int>(n.unsigned_value);
        return std::nullopt;
      case JsonNumber::Kind::Negative:
        if (n.negative_value < static_cast<std::int64_t>(Limits::min())) {
          return json_message::invalid_value(describe_number(n), kExpecting);
        }
        out = static_cast<Int>(n.negative_value);
        return std::nullopt;
      case JsonNumber::Kind::Float:
        break;
    }
    return json_message::invalid_type(describe_number(n), kExpecting);
  }

  static JsonStatus read(JsonTextReader& r, Int& out) {
    const int c = r.peek_token();
    if (c != '-' && (c < '0' || c > '9')) return fail(r.invalid_type(kExpecting));
    auto number = r.read_number();
    if (!number) return fail(std::move(number.error()));
    if (auto message = convert(*number, out)) return fail(r.error(std::move(*message)));
    return {};
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, Int& out) {
    if (!is_number(kind_of(v))) return fail(json_message::invalid_type(describe(v), kExpecting));
    if (auto message = convert(number_of(v), out)) return fail(std::move(*message));
    return {};
  }
  static void write(JsonWriter& w, Int v) {
    if constexpr (std::is_signed_v<Int>) {
      w.int_value(v);
    } else {
      w.uint_value(v);
    }
  }
  static nlohmann::json to_value(Int v) { return v; }
};
template <>
struct JsonCodec<std::int64_t> : IntegerCodec<std::int64_t> {};
template <>
struct JsonCodec<std::uint32_t> : IntegerCodec<std::uint32_t> {};

// Enumerations: the wire name as a string, or the key form {"name": null}.
template <WireEnum E>
struct JsonCodec<E> {
  static std::optional<std::string> lookup(std::string_view name, E& out) {
    if (auto value = enum_from_wire_name<E>(name)) {
      out = *value;
      return std::nullopt;
    }
    return json_message::unknown_variant(name, EnumNames<E>::names);
  }

  static JsonStatus read(JsonTextReader& r, E& out) {
    const int c = r.peek_token();
    if (c == '"') {
      std::string name;
      if (auto status = r.read_string(name); !status) return status;
      if (auto message = lookup(name, out)) return fail(r.error(std::move(*message)));
      return {};
    }
    if (c == -1) return fail(r.error("EOF while parsing a value"));
    if (c != '{') return fail(r.error_at_next("expected value"));
    if (auto status = r.begin_object(); !status) return status;
    const int key_start = r.peek_token();
    if (key_start == -1) return fail(r.error("EOF while parsing a value"));
    if (key_start == '}') return fail(r.error_at_next("expected value"));
    bool first = true;
    std::string_view key;
    if (auto more = r.next_member(first, key); !more) return fail(std::move(more.error()));
    if (auto message = lookup(key, out)) return fail(r.error(std::move(*message)));
    if (auto status = r.member_colon(); !status) return status;
    if (r.peek_token() != 'n') return fail(r.invalid_type("unit"));
    if (auto status = r.read_literal("null"); !status) return status;
    const int end = r.peek_token();
    if (end == -1) return fail(r.error("EOF while parsing an object"));
    if (end != '}') return fail(r.error_at_next("expected value"));
    auto closed = r.next_member(first, key);  // consumes the "}"
    if (!closed) return fail(std::move(closed.error()));
    return {};
  }

  template <class Tree>
  static JsonStatus read_tree(Tree& v, E& out) {
    const TreeKind kind = kind_of(v);
    if (kind == TreeKind::String) {
      if (auto message = lookup(string_of(v), out)) return fail(std::move(*message));
      return {};
    }
    if (kind != TreeKind::Object) return fail(json_message::invalid_type(describe(v), "string or map"));
    if (size_of(v) != 1) return fail(json_message::invalid_value(json_found::kMap, "map with a single key"));
    return each_member(v, [&](std::string_view name, Tree& content) -> JsonStatus {
      if (auto message = lookup(name, out)) return fail(std::move(*message));
      const TreeKind content_kind = kind_of(content);
      const bool unit = content_kind == TreeKind::Null ||
                        (TreeMode<Tree>::kUnitMayBeEmptyObject && content_kind == TreeKind::Object &&
                         size_of(content) == 0);
      if (!unit) return fail(json_message::invalid_type(describe(content), "unit"));
      return {};
    });
  }

  static void write(JsonWriter& w, E v) { w.string_value(wire_name(v)); }
  static nlohmann::json to_value(E v) { return std::string(wire_name(v)); }
};

// X or null: null reads as absent.
template <class T>
struct JsonCodec<std::optional<T>> {
  static JsonStatus read(JsonTextReader& r, std::optional<T>& out) {
    if (r.peek_token() == 'n') {
      out.reset();
      return r.read_literal("null");
    }
    return JsonCodec<T>::read(r, out.emplace());
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, std::optional<T>& out) {
    if (kind_of(v) == TreeKind::Null) {
      out.reset();
      return {};
    }
    return JsonCodec<T>::read_tree(v, out.emplace());
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) {
      JsonCodec<T>::write(w, *v);
    } else {
      w.null_value();
    }
  }
  static nlohmann::json to_value(const std::optional<T>& v) {
    return v ? JsonCodec<T>::to_value(*v) : nlohmann::json(nullptr);
  }
};

template <class T>
struct JsonCodec<std::vector<T>> {
  static constexpr std::string_view kExpecting = "a sequence";
  static JsonStatus read(JsonTextReader& r, std::vector<T>& out) {
    if (r.peek_token() != '[') return fail(r.invalid_type(kExpecting));
    out.clear();
    return r.read_array([&] { return JsonCodec<T>::read(r, out.emplace_back()); });
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, std::vector<T>& out) {
    if (kind_of(v) != TreeKind::Array) return fail(json_message::invalid_type(describe(v), kExpecting));
    const std::size_t count = size_of(v);
    out.clear();
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (auto status = JsonCodec<T>::read_tree(element_of(v, i), out.emplace_back()); !status) return status;
    }
    return {};
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& element : v) JsonCodec<T>::write(w, element);
    w.end_array();
  }
  static nlohmann::json to_value(const std::vector<T>& v) {
    nlohmann::json array = nlohmann::json::array();
    for (const T& element : v) array.push_back(JsonCodec<T>::to_value(element));
    return array;
  }
};

// A value the record passes on as it is (a tool call's input): written only.
template <>
struct JsonCodec<nlohmann::json> {
  static void write(JsonWriter& w, const nlohmann::json& v) { write_value(w, v); }
  static nlohmann::json to_value(const nlohmann::json& v) { return v; }
};

// ---------------------------------------------------------------------------
// Field descriptors.

enum class FieldRule : std::uint8_t {
  Required,      // missing key: missing-field error
  Nullable,      // X or null, written as null when absent; a required array position
  NullableTail,  // as Nullable, but may also be missing at the end of the array form
  Omitted,       // X or null, left out when absent; may be missing at the array's end
  Defaulted,     // a missing key (or missing last positions) takes the member's default
};

template <class>
struct MemberOf;
template <class Record, class Value>
struct MemberOf<Value Record::*> {
  using RecordType = Record;
  using ValueType = Value;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <auto Member, FieldRule Rule>
struct FieldSpec {
  using Value = typename MemberOf<decltype(Member)>::ValueType;
  static constexpr auto member = Member;
  static constexpr FieldRule rule = Rule;
  static constexpr bool required = Rule == FieldRule::Required;
  static constexpr bool omitted_when_absent = Rule == FieldRule::Omitted;
  static constexpr bool may_end_array =
      Rule == FieldRule::NullableTail || Rule == FieldRule::Omitted || Rule == FieldRule::Defaulted;
  static_assert(kIsOptional<Value> ==
                    (Rule == FieldRule::Nullable || Rule == FieldRule::NullableTail || Rule == FieldRule::Omitted),
                "optional members are exactly the nullable and omitted fields");
  std::string_view key;
};

template <auto M>
constexpr FieldSpec<M, FieldRule::Required> required_field(std::string_view key) { return {key}; }
template <auto M>
constexpr FieldSpec<M, FieldRule::Nullable> nullable_field(std::string_view key) { return {key}; }
template <auto M>
constexpr FieldSpec<M, FieldRule::NullableTail> nullable_tail_field(std::string_view key) { return {key}; }
template <auto M>
constexpr FieldSpec<M, FieldRule::Omitted> omitted_field(std::string_view key) { return {key}; }
template <auto M>
constexpr FieldSpec<M, FieldRule::Defaulted> defaulted_field(std::string_view key) { return {key}; }

// Each record specialises JsonShape with
//   static constexpr std::string_view name;          // "CodeRef": the page's name of it
//   static constexpr auto fields = std::tuple{...};  // in declared order
// and, when it is ever read, the text its reading errors expect:
//   static constexpr std::string_view expecting;     // "struct CodeRef"
template <class R>
struct JsonShape;

// Declares the shape of `Record`: the expecting text of its reading errors and
// its fields, one per line, in declared order. Records that are only written
// give an empty expecting text. The page's generated types name the record as
// it is spelled here.
#define CORVANITE_JSON_SHAPE(Record, expecting_text, ...)               \
  template <>                                                           \
  struct JsonShape<Record> {                                            \
    static constexpr std::string_view name = #Record;                   \
    static constexpr std::string_view expecting = expecting_text;       \
    static constexpr auto fields = std::tuple{__VA_ARGS__};             \
  }

template <class R>
concept ShapedRecord = requires { JsonShape<R>::fields; };

template <class R>
using FieldsOf = std::remove_cvref_t<decltype(JsonShape<R>::fields)>;
template <class R>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<FieldsOf<R>>;
template <class R, std::size_t I>
using FieldAt = std::tuple_element_t<I, FieldsOf<R>>;
template <class R, std::size_t I>
constexpr std::string_view field_key() {
  return std::get<I>(JsonShape<R>::fields).key;
}

// Calls visit(std::integral_constant<size_t, I>) for each field in declared order
// while it returns true; returns whether every call did.
template <class R, class F>
bool each_field_while(F&& visit) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (visit(std::integral_constant<std::size_t, I>{}) && ...);
  }(std::make_index_sequence<kFieldCount<R>>{});
}

// Calls visit(index constant) for the field whose key is exactly `key`; returns
// whether there was one.
template <class R, class F>
bool visit_field(std::string_view key, F&& visit) {
  return !each_field_while<R>([&](auto index) {
    if (field_key<R, decltype(index)::value>() != key) return true;
    visit(index);
    return false;
  });
}

// The key of the first required field not seen, in declared order.
template <class R>
std::optional<std::string_view> first_missing(std::uint64_t seen) {
  std::optional<std::string_view> missing;
  each_field_while<R>([&](auto index) {
    constexpr std::size_t I = decltype(index)::value;
    if (FieldAt<R, I>::required && !(seen & (std::uint64_t{1} << I))) {
      missing = field_key<R, I>();
      return false;
    }
    return true;
  });
  return missing;
}

template <class R>
std::string array_form_text() {
  return std::string(JsonShape<R>::expecting) + " with " + json_message::element_count(kFieldCount<R>);
}

// ---------------------------------------------------------------------------
// Records in text reading.

template <class R>
JsonStatus read_record_object(JsonTextReader& r, R& out) {
  static_assert(kFieldCount<R> <= 64);
  std::uint64_t seen = 0;
  auto status = r.read_object([&](std::string_view key) {
    JsonStatus field_status;
    const bool known = visit_field<R>(key, [&](auto index) {
      constexpr std::size_t I = decltype(index)::value;
      using Field = FieldAt<R, I>;
      if (seen & (std::uint64_t{1} << I)) {
        field_status = fail(r.error(json_message::duplicate_field(field_key<R, I>())));
        return;
      }
      seen |= std::uint64_t{1} << I;
      field_status = r.member_colon();
      if (field_status) field_status = JsonCodec<typename Field::Value>::read(r, out.*Field::member);
    });
    if (!known) {
      field_status = r.member_colon();
      if (field_status) field_status = r.skip_value();
    }
    return field_status;
  });
  if (!status) return status;
  if (auto missing = first_missing<R>(seen)) return fail(r.error(json_message::missing_field(*missing)));
  return {};
}

template <class R>
JsonStatus read_record_array(JsonTextReader& r, R& out) {
  if (auto status = r.begin_array(); !status) return status;
  bool first = true;
  bool ended = false;
  JsonStatus status;
  each_field_while<R>([&](auto index) {
    constexpr std::size_t I = decltype(index)::value;
    using Field = FieldAt<R, I>;
    if (!ended) {
      auto more = r.next_element(first);
      if (!more) {
        status = fail(std::move(more.error()));
        return false;
      }
      ended = !*more;
    }
    if (ended) {
      if (Field::may_end_array) return true;
      status = fail(r.error(json_message::invalid_length(I, array_form_text<R>())));
      return false;
    }
    status = JsonCodec<typename Field::Value>::read(r, out.*Field::member);
    return status.has_value();
  });
  if (!status) return status;
  return ended ? JsonStatus{} : r.end_array();
}

// ---------------------------------------------------------------------------
// Records in buffered and value reading.

template <class R, class Tree>
JsonStatus read_record_tree_object(Tree& v, R& out) {
  static_assert(kFieldCount<R> <= 64);
  std::uint64_t seen = 0;
  auto status = each_member(v, [&](std::string_view key, Tree& value) {
    JsonStatus field_status;
    visit_field<R>(key, [&](auto index) {
      constexpr std::size_t I = decltype(index)::value;
      using Field = FieldAt<R, I>;
      if (seen & (std::uint64_t{1} << I)) {
        field_status = fail(json_message::duplicate_field(field_key<R, I>()));
        return;
      }
      seen |= std::uint64_t{1} << I;
      field_status = JsonCodec<typename Field::Value>::read_tree(value, out.*Field::member);
    });
    return field_status;
  });
  if (!status) return status;
  if (auto missing = first_missing<R>(seen)) return fail(json_message::missing_field(*missing));
  return {};
}

template <class R, class Tree>
JsonStatus read_record_tree_array(Tree& v, R& out) {
  const std::size_t length = size_of(v);
  JsonStatus status;
  each_field_while<R>([&](auto index) {
    constexpr std::size_t I = decltype(index)::value;
    using Field = FieldAt<R, I>;
    if (I >= length) {
      if (Field::may_end_array) return true;
      status = fail(json_message::invalid_length(I, array_form_text<R>()));
      return false;
    }
    status = JsonCodec<typename Field::Value>::read_tree(element_of(v, I), out.*Field::member);
    return status.has_value();
  });
  if (!status) return status;
  if (length > kFieldCount<R>) return fail(TreeMode<Tree>::surplus(length, kFieldCount<R>));
  return {};
}

// A buffered or value tree that is an object or array (the payload buffer is
// always one of the two).
template <class R, class Tree>
JsonStatus read_record_tree(Tree& v, R& out) {
  switch (kind_of(v)) {
    case TreeKind::Object: return read_record_tree_object(v, out);
    case TreeKind::Array: return read_record_tree_array(v, out);
    default: return fail(json_message::invalid_type(describe(v), JsonShape<R>::expecting));
  }
}

// ---------------------------------------------------------------------------
// Records in the writer forms.

// The members in declared order into an object the caller opened.
template <class R>
void write_record_fields(JsonWriter& w, const R& record) {
  each_field_while<R>([&](auto index) {
    using Field = FieldAt<R, decltype(index)::value>;
    const auto& value = record.*Field::member;
    if constexpr (Field::omitted_when_absent) {
      if (!value) return true;
    }
    w.key(field_key<R, decltype(index)::value>());
    JsonCodec<typename Field::Value>::write(w, value);
    return true;
  });
}

template <class R>
nlohmann::json record_to_value(const R& record) {
  nlohmann::json object = nlohmann::json::object();
  each_field_while<R>([&](auto index) {
    using Field = FieldAt<R, decltype(index)::value>;
    const auto& value = record.*Field::member;
    if constexpr (Field::omitted_when_absent) {
      if (!value) return true;
    }
    object[std::string(field_key<R, decltype(index)::value>())] = JsonCodec<typename Field::Value>::to_value(value);
    return true;
  });
  return object;
}

template <ShapedRecord R>
struct JsonCodec<R> {
  static JsonStatus read(JsonTextReader& r, R& out) {
    switch (r.peek_token()) {
      case '{': return read_record_object(r, out);
      case '[': return read_record_array(r, out);
      default: return fail(r.invalid_type(JsonShape<R>::expecting));
    }
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, R& out) {
    return read_record_tree(v, out);
  }
  static void write(JsonWriter& w, const R& v) {
    w.begin_object();
    write_record_fields(w, v);
    w.end_object();
  }
  static nlohmann::json to_value(const R& v) { return record_to_value(v); }
};

// ---------------------------------------------------------------------------
// Whole documents.

// Reads one complete JSON text as a T: its value, then only whitespace.
template <class T>
std::expected<T, JsonError> read_document(std::string_view text) {
  JsonTextReader reader(text);
  T value{};
  if (auto status = JsonCodec<T>::read(reader, value); !status) return fail(std::move(status.error()));
  if (auto status = reader.finish(); !status) return fail(std::move(status.error()));
  return value;
}

template <class T>
std::string write_document(const T& value, JsonWriter::Layout layout = JsonWriter::Layout::Compact) {
  JsonWriter writer(layout);
  JsonCodec<T>::write(writer, value);
  return writer.take();
}

// A list of T as one array document.
template <class T>
std::string write_list(std::span<const T> values, JsonWriter::Layout layout = JsonWriter::Layout::Compact) {
  JsonWriter writer(layout);
  writer.begin_array();
  for (const T& value : values) JsonCodec<T>::write(writer, value);
  writer.end_array();
  return writer.take();
}

// Reads a parsed value tree (command arguments) as a T.
template <class T>
std::expected<T, JsonError> read_value_tree(const nlohmann::json& tree) {
  T value{};
  if (auto status = JsonCodec<T>::read_tree(tree, value); !status) return fail(std::move(status.error()));
  return value;
}

}  // namespace corvanite::json_detail
