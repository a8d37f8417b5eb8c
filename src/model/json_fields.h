// The model's descriptor layer. Each record declares its fields once, one line
// per field (key, member, rule, bound), in a JsonShape; the templates here read it
// in the three modes (text, buffered, value) and write it in the three forms
// (compact, pretty, value tree), so no record repeats the reading code.
//
// A field's bound stands in its declaration and names an entry of the one table
// (model/content_bounds.h): a text its most characters or bytes, a list its most
// entries (and the bound of each entry), an integer its range, a value passed on as
// it is its depth and size; a flag, an enumeration and a nested record need none
// (a record is bounded by its own fields). Input from outside the program is read
// with the bounds enforced (model/outside_reading.h), the program's own stored text
// without them, so that what an earlier version stored still reads.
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

#include "model/content_bounds.h"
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
// Bounds as fields declare them.

// A value fixed in size (a flag, an enumeration), or a record, which its own fields
// bound.
struct NoBound {};

// A list: its most entries, and the bound of each entry.
template <class Each>
struct ListBound {
  ContentBound entries;
  Each each{};
};

// The bound a field of each value type declares.
template <class Value>
struct BoundFor {
  using type = NoBound;
};
template <>
struct BoundFor<std::string> {
  using type = ContentBound;
};
template <>
struct BoundFor<std::int64_t> {
  using type = NumberBound;
};
template <>
struct BoundFor<std::uint32_t> {
  using type = NumberBound;
};
template <>
struct BoundFor<nlohmann::json> {
  using type = ValueBound;
};
template <class T>
struct BoundFor<std::optional<T>> : BoundFor<T> {};
template <class T>
struct BoundFor<std::vector<T>> {
  using type = ListBound<typename BoundFor<T>::type>;
};
template <class Value>
using BoundOf = typename BoundFor<Value>::type;

// The bound of a declaration from its arguments: none, the one bound, or for a list
// its entries and then the bound of each. A declaration that gives none where its
// value needs one builds (the bound is empty); the test of every shape read from
// outside fails for it (model/outside_reading.h).
template <class T>
inline constexpr bool kIsListBound = false;
template <class Each>
inline constexpr bool kIsListBound<ListBound<Each>> = true;

template <class Bound, class... Args>
constexpr Bound bound_from(Args... args) {
  if constexpr (sizeof...(Args) == 0) {
    return Bound{};
  } else if constexpr (kIsListBound<Bound>) {
    return [](ContentBound entries, auto... each) {
      return Bound{entries, bound_from<decltype(Bound::each)>(each...)};
    }(args...);
  } else {
    static_assert(sizeof...(Args) == 1, "one bound for a value that is not a list");
    return Bound{args...};
  }
}

// How a reading treats the bounds: enforced for input from outside, not for the
// program's own stored text. Inside a record that is refused alone (RefusedAlone
// below) a bound refusal is noted and the reading goes on, so that the record's
// list goes on past it; elsewhere the first refusal ends the reading.
struct Reading {
  bool enforce = false;
  int alone = 0;  // records refused alone around the cursor
  std::optional<std::string> refusal;  // the first noted inside them

  static Reading from_outside() {
    Reading reading;
    reading.enforce = true;
    return reading;
  }

  JsonStatus refuse(std::string message) {
    if (alone == 0) return std::unexpected(JsonError{std::move(message), std::nullopt, true});
    if (!refusal) refusal = std::move(message);
    return {};
  }
};

// The refusal of a value past its bound, or none.
inline std::optional<std::string> refusal_of(const ContentBound& bound, std::string_view text) {
  if (within_bound(bound, text)) return std::nullopt;
  return over_bound_text(bound.field, bound);
}
inline std::optional<std::string> refusal_of(const NumberBound& bound, std::int64_t value) {
  if (value >= bound.min && value <= bound.max) return std::nullopt;
  return out_of_range_text(bound);
}
inline std::optional<std::string> entries_refusal_of(const ContentBound& bound, std::size_t entries) {
  if (entries <= bound.max) return std::nullopt;
  return over_bound_text(bound.field, bound);
}

// ---------------------------------------------------------------------------
// Codecs: how one value type is read in each mode and written in each form.
//   static JsonStatus read(JsonTextReader&, T&, const BoundOf<T>&, Reading&);
//   template <class Tree> static JsonStatus read_tree(Tree&, T&, const BoundOf<T>&, Reading&);
//   static void write(JsonWriter&, const T&);
//   static nlohmann::json to_value(const T&);

template <class T>
struct JsonCodec;

template <>
struct JsonCodec<std::string> {
  static constexpr std::string_view kExpecting = "a string";
  static JsonStatus read(JsonTextReader& r, std::string& out, const ContentBound& bound, Reading& reading) {
    if (r.peek_token() != '"') return fail(r.invalid_type(kExpecting));
    if (auto status = r.read_string(out); !status) return status;
    return check(out, bound, reading);
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, std::string& out, const ContentBound& bound, Reading& reading) {
    if (kind_of(v) != TreeKind::String) return fail(json_message::invalid_type(describe(v), kExpecting));
    out = take_string(v);
    return check(out, bound, reading);
  }
  static JsonStatus check(const std::string& text, const ContentBound& bound, Reading& reading) {
    if (!reading.enforce) return {};
    if (auto refusal = refusal_of(bound, text)) return reading.refuse(std::move(*refusal));
    return {};
  }
  static void write(JsonWriter& w, const std::string& v) { w.string_value(v); }
  // Value trees hold valid UTF-8 only, so that dumping them can never fail.
  static nlohmann::json to_value(const std::string& v) { return is_valid_utf8(v) ? v : sanitize_utf8(v); }
};

template <>
struct JsonCodec<bool> {
  static constexpr std::string_view kExpecting = "a boolean";
  static JsonStatus read(JsonTextReader& r, bool& out, const NoBound&, Reading&) {
    const int c = r.peek_token();
    if (c != 't' && c != 'f') return fail(r.invalid_type(kExpecting));
    out = c == 't';
    return r.read_literal(out ? "true" : "false");
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, bool& out, const NoBound&, Reading&) {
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

  static JsonStatus check(Int value, const NumberBound& bound, Reading& reading) {
    if (!reading.enforce) return {};
    if (auto refusal = refusal_of(bound, static_cast<std::int64_t>(value))) return reading.refuse(std::move(*refusal));
    return {};
  }

  static JsonStatus read(JsonTextReader& r, Int& out, const NumberBound& bound, Reading& reading) {
    const int c = r.peek_token();
    if (c != '-' && (c < '0' || c > '9')) return fail(r.invalid_type(kExpecting));
    auto number = r.read_number();
    if (!number) return fail(std::move(number.error()));
    if (auto message = convert(*number, out)) return fail(r.error(std::move(*message)));
    return check(out, bound, reading);
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, Int& out, const NumberBound& bound, Reading& reading) {
    if (!is_number(kind_of(v))) return fail(json_message::invalid_type(describe(v), kExpecting));
    if (auto message = convert(number_of(v), out)) return fail(std::move(*message));
    return check(out, bound, reading);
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

  static JsonStatus read(JsonTextReader& r, E& out, const NoBound&, Reading&) {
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
  static JsonStatus read_tree(Tree& v, E& out, const NoBound&, Reading&) {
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
  static JsonStatus read(JsonTextReader& r, std::optional<T>& out, const BoundOf<T>& bound, Reading& reading) {
    if (r.peek_token() == 'n') {
      out.reset();
      return r.read_literal("null");
    }
    return JsonCodec<T>::read(r, out.emplace(), bound, reading);
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, std::optional<T>& out, const BoundOf<T>& bound, Reading& reading) {
    if (kind_of(v) == TreeKind::Null) {
      out.reset();
      return {};
    }
    return JsonCodec<T>::read_tree(v, out.emplace(), bound, reading);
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

// A list past its most entries keeps none past them: the text reader checks the
// rest without holding it.
template <class T>
struct JsonCodec<std::vector<T>> {
  static constexpr std::string_view kExpecting = "a sequence";
  using Bound = ListBound<BoundOf<T>>;
  static JsonStatus read(JsonTextReader& r, std::vector<T>& out, const Bound& bound, Reading& reading) {
    if (r.peek_token() != '[') return fail(r.invalid_type(kExpecting));
    out.clear();
    bool over = false;
    auto status = r.read_array([&]() -> JsonStatus {
      if (reading.enforce && out.size() == bound.entries.max) {
        if (!over) {
          over = true;
          if (auto refused = reading.refuse(over_bound_text(bound.entries.field, bound.entries)); !refused) {
            return refused;
          }
        }
      }
      if (over) return r.skip_value();
      return JsonCodec<T>::read(r, out.emplace_back(), bound.each, reading);
    });
    return status;
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, std::vector<T>& out, const Bound& bound, Reading& reading) {
    if (kind_of(v) != TreeKind::Array) return fail(json_message::invalid_type(describe(v), kExpecting));
    const std::size_t count = size_of(v);
    out.clear();
    if (reading.enforce) {
      if (auto refusal = entries_refusal_of(bound.entries, count)) return reading.refuse(std::move(*refusal));
    }
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (auto status = JsonCodec<T>::read_tree(element_of(v, i), out.emplace_back(), bound.each, reading); !status) {
        return status;
      }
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

// A value the record passes on as it is (a tool call's input, a request's id): read
// only from a value tree, within its depth and size.
template <>
struct JsonCodec<nlohmann::json> {
  static JsonStatus read_tree(const nlohmann::json& v, nlohmann::json& out, const ValueBound& bound,
                              Reading& reading) {
    if (reading.enforce) {
      if (auto refusal = value_refusal_of(bound, v)) return reading.refuse(std::move(*refusal));
    }
    out = v;
    return {};
  }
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
  using Bound = BoundOf<Value>;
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
  Bound bound{};
};

template <auto M, FieldRule Rule, class... Bounds>
constexpr FieldSpec<M, Rule> field_spec(std::string_view key, Bounds... bounds) {
  using Spec = FieldSpec<M, Rule>;
  return Spec{key, bound_from<typename Spec::Bound>(bounds...)};
}

// One field: its key, then its bound (for a list, the bound of its entries and then
// of each entry), as the table names it.
template <auto M, class... B>
constexpr auto required_field(std::string_view key, B... bounds) {
  return field_spec<M, FieldRule::Required>(key, bounds...);
}
template <auto M, class... B>
constexpr auto nullable_field(std::string_view key, B... bounds) {
  return field_spec<M, FieldRule::Nullable>(key, bounds...);
}
template <auto M, class... B>
constexpr auto nullable_tail_field(std::string_view key, B... bounds) {
  return field_spec<M, FieldRule::NullableTail>(key, bounds...);
}
template <auto M, class... B>
constexpr auto omitted_field(std::string_view key, B... bounds) {
  return field_spec<M, FieldRule::Omitted>(key, bounds...);
}
template <auto M, class... B>
constexpr auto defaulted_field(std::string_view key, B... bounds) {
  return field_spec<M, FieldRule::Defaulted>(key, bounds...);
}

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

// A record from outside that is refused alone: a bound refusal inside it is kept in
// its member `refusal` (a std::optional<std::string>, no field of its JSON) while
// the list that holds it reads on, and its reader's caller names it. Declared after
// its shape with CORVANITE_REFUSED_ALONE(Record).
template <class R>
inline constexpr bool kRefusedAlone = false;
#define CORVANITE_REFUSED_ALONE(Record) \
  template <>                           \
  inline constexpr bool kRefusedAlone<Record> = true

// The arguments of an agent's tool call or the body of its hook: a value of another
// kind than the field's reads as missing, a missing argument is "missing required
// argument: {key}", a value other than an object reads as one without members, and a
// refusal names the argument by its key. Declared with CORVANITE_ARGUMENT_SHAPE.
template <class R>
inline constexpr bool kArgumentShape = false;
#define CORVANITE_ARGUMENT_SHAPE(Record, ...)                 \
  CORVANITE_JSON_SHAPE(Record, "", __VA_ARGS__);              \
  template <>                                                 \
  inline constexpr bool kArgumentShape<Record> = true

// An argument's bound under the argument's own name.
constexpr ContentBound argument_bound(std::string_view key, ContentBound bound) {
  bound.field = key;
  return bound;
}
constexpr ValueBound argument_bound(std::string_view key, ValueBound bound) {
  bound.field = key;
  return bound;
}
template <auto M, class B>
constexpr auto required_argument(std::string_view key, B bound) {
  return field_spec<M, FieldRule::Required>(key, argument_bound(key, bound));
}
template <auto M, class B>
constexpr auto optional_argument(std::string_view key, B bound) {
  return field_spec<M, FieldRule::Omitted>(key, argument_bound(key, bound));
}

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
template <class R, std::size_t I>
constexpr const auto& field_bound() {
  return std::get<I>(JsonShape<R>::fields).bound;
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
std::string missing_text(std::string_view key) {
  if constexpr (kArgumentShape<R>) {
    return "missing required argument: " + std::string(key);
  } else {
    return json_message::missing_field(key);
  }
}

template <class R>
std::string array_form_text() {
  return std::string(JsonShape<R>::expecting) + " with " + json_message::element_count(kFieldCount<R>);
}

// ---------------------------------------------------------------------------
// Records in text reading.

template <class R>
JsonStatus read_record_object(JsonTextReader& r, R& out, Reading& reading) {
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
      if (field_status) {
        field_status = JsonCodec<typename Field::Value>::read(r, out.*Field::member, field_bound<R, I>(), reading);
      }
    });
    if (!known) {
      field_status = r.member_colon();
      if (field_status) field_status = r.skip_value();
    }
    return field_status;
  });
  if (!status) return status;
  if (auto missing = first_missing<R>(seen)) return fail(r.error(missing_text<R>(*missing)));
  return {};
}

template <class R>
JsonStatus read_record_array(JsonTextReader& r, R& out, Reading& reading) {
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
    status = JsonCodec<typename Field::Value>::read(r, out.*Field::member, field_bound<R, I>(), reading);
    return status.has_value();
  });
  if (!status) return status;
  return ended ? JsonStatus{} : r.end_array();
}

// ---------------------------------------------------------------------------
// Records in buffered and value reading.

// Whether an argument's value is of its field's kind; one that is not reads as
// missing (kArgumentShape).
template <class Value, class Tree>
bool is_argument_kind(const Tree& v) {
  if constexpr (std::is_same_v<Value, nlohmann::json>) {
    return true;
  } else if constexpr (kIsOptional<Value>) {
    return is_argument_kind<typename Value::value_type>(v);
  } else {
    static_assert(std::is_same_v<Value, std::string>, "arguments are texts or values passed on");
    return kind_of(v) == TreeKind::String;
  }
}

template <class R, class Tree>
JsonStatus read_record_tree_object(Tree& v, R& out, Reading& reading) {
  static_assert(kFieldCount<R> <= 64);
  std::uint64_t seen = 0;
  auto status = each_member(v, [&](std::string_view key, Tree& value) {
    JsonStatus field_status;
    visit_field<R>(key, [&](auto index) {
      constexpr std::size_t I = decltype(index)::value;
      using Field = FieldAt<R, I>;
      if constexpr (kArgumentShape<R>) {
        if (!is_argument_kind<typename Field::Value>(value)) return;
      }
      if (seen & (std::uint64_t{1} << I)) {
        field_status = fail(json_message::duplicate_field(field_key<R, I>()));
        return;
      }
      seen |= std::uint64_t{1} << I;
      field_status =
          JsonCodec<typename Field::Value>::read_tree(value, out.*Field::member, field_bound<R, I>(), reading);
    });
    return field_status;
  });
  if (!status) return status;
  if (auto missing = first_missing<R>(seen)) return fail(missing_text<R>(*missing));
  return {};
}

template <class R, class Tree>
JsonStatus read_record_tree_array(Tree& v, R& out, Reading& reading) {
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
    status = JsonCodec<typename Field::Value>::read_tree(element_of(v, I), out.*Field::member, field_bound<R, I>(),
                                                         reading);
    return status.has_value();
  });
  if (!status) return status;
  if (length > kFieldCount<R>) return fail(TreeMode<Tree>::surplus(length, kFieldCount<R>));
  return {};
}

// A buffered or value tree that is an object or array (the payload buffer is
// always one of the two). Arguments are read from an object only.
template <class R, class Tree>
JsonStatus read_record_tree(Tree& v, R& out, Reading& reading) {
  if constexpr (kArgumentShape<R>) {
    if (kind_of(v) != TreeKind::Object) {
      if (auto missing = first_missing<R>(0)) return fail(missing_text<R>(*missing));
      return {};
    }
    return read_record_tree_object(v, out, reading);
  } else {
    switch (kind_of(v)) {
      case TreeKind::Object: return read_record_tree_object(v, out, reading);
      case TreeKind::Array: return read_record_tree_array(v, out, reading);
      default: return fail(json_message::invalid_type(describe(v), JsonShape<R>::expecting));
    }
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

// A record refused alone keeps what was refused in it and lets the reading go on;
// any other record passes a refusal on to what holds it.
template <class R, class ReadFields>
JsonStatus read_record_alone(R& out, Reading& reading, ReadFields read_fields) {
  if constexpr (kRefusedAlone<R>) {
    std::optional<std::string> outer = std::move(reading.refusal);
    reading.refusal.reset();
    ++reading.alone;
    JsonStatus status = read_fields();
    --reading.alone;
    out.refusal = std::move(reading.refusal);
    reading.refusal = std::move(outer);
    return status;
  } else {
    return read_fields();
  }
}

template <ShapedRecord R>
struct JsonCodec<R> {
  static JsonStatus read(JsonTextReader& r, R& out, const NoBound&, Reading& reading) {
    return read_record_alone(out, reading, [&]() -> JsonStatus {
      switch (r.peek_token()) {
        case '{': return read_record_object(r, out, reading);
        case '[': return read_record_array(r, out, reading);
        default: return fail(r.invalid_type(JsonShape<R>::expecting));
      }
    });
  }
  template <class Tree>
  static JsonStatus read_tree(Tree& v, R& out, const NoBound&, Reading& reading) {
    return read_record_alone(out, reading, [&] { return read_record_tree(v, out, reading); });
  }
  static void write(JsonWriter& w, const R& v) {
    w.begin_object();
    write_record_fields(w, v);
    w.end_object();
  }
  static nlohmann::json to_value(const R& v) { return record_to_value(v); }
};

// ---------------------------------------------------------------------------
// A typed value held to its record's declared bounds: what the program records
// itself, which other installations read with the bounds enforced. The first field
// over its bound in declared order, as the reader would refuse it.

template <class Value, class Bound>
std::optional<std::string> value_over_bound(const Value& value, const Bound& bound);

template <class R>
std::optional<std::string> record_over_bound(const R& record) {
  std::optional<std::string> refusal;
  each_field_while<R>([&](auto index) {
    constexpr std::size_t I = decltype(index)::value;
    using Field = FieldAt<R, I>;
    refusal = value_over_bound(record.*Field::member, field_bound<R, I>());
    return !refusal;
  });
  return refusal;
}

template <class Value, class Bound>
std::optional<std::string> value_over_bound(const Value& value, const Bound& bound) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return refusal_of(bound, value);
  } else if constexpr (std::is_same_v<Value, std::int64_t> || std::is_same_v<Value, std::uint32_t>) {
    return refusal_of(bound, static_cast<std::int64_t>(value));
  } else if constexpr (kIsOptional<Value>) {
    if (!value) return std::nullopt;
    return value_over_bound(*value, bound);
  } else if constexpr (requires { typename Value::value_type; value.size(); bound.entries; }) {
    if (auto refusal = entries_refusal_of(bound.entries, value.size())) return refusal;
    for (const auto& element : value) {
      if (auto refusal = value_over_bound(element, bound.each)) return refusal;
    }
    return std::nullopt;
  } else if constexpr (ShapedRecord<Value>) {
    return record_over_bound(value);
  } else if constexpr (std::is_same_v<Value, nlohmann::json>) {
    return value_refusal_of(bound, value);
  } else {
    return std::nullopt;  // flags and enumerations
  }
}

// ---------------------------------------------------------------------------
// Whole documents of the program's own, read without their bounds (input from
// outside is read through model/outside_reading.h).

template <class T>
JsonStatus read_text(JsonTextReader& reader, T& value, const BoundOf<T>& bound, Reading& reading) {
  return JsonCodec<T>::read(reader, value, bound, reading);
}

// Reads one complete JSON text as a T: its value, then only whitespace.
template <class T>
std::expected<T, JsonError> read_document(std::string_view text, const BoundOf<T>& bound = {},
                                          Reading reading = {}) {
  JsonTextReader reader(text);
  T value{};
  if (auto status = JsonCodec<T>::read(reader, value, bound, reading); !status) return fail(std::move(status.error()));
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
std::expected<T, JsonError> read_value_tree(const nlohmann::json& tree, const BoundOf<T>& bound = {},
                                            Reading reading = {}) {
  T value{};
  if (auto status = JsonCodec<T>::read_tree(tree, value, bound, reading); !status) {
    return fail(std::move(status.error()));
  }
  return value;
}

}  // namespace corvanite::json_detail
