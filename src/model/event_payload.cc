/*
 * Converts event payloads between the EventPayload variant and JSON in which a tag selects the
 * alternative. Reading takes two steps: the text is framed first, which yields the tag's index and
 * a buffer of the other values, and then a reader picked from a table by that index fills the
 * alternative's fields from the buffer. One index serves kEventTypeNames, the variant's
 * alternatives and the reader table, so their orders must agree.
 */
#include "model/event_payload.h"

#include <nlohmann/json.hpp>

#include "model/event_shapes.h"
#include "model/outside_reading.h"

namespace corvanite {
namespace json_detail {
namespace {

constexpr std::string_view kPayloadExpecting = "internally tagged enum EventPayload";
constexpr std::string_view kTagKey = kEventPayloadTagKey;
// The most fields a variant has (commit_recorded): room for the buffer.
constexpr std::size_t kEventTypeFieldsMost = 7;

// The position in the name table doubles as the variant index. The match is exact, and an unknown
// tag gives nullopt, which the callers turn into an unknown-variant error.
std::optional<std::size_t> tag_index(std::string_view tag) {
  for (std::size_t i = 0; i < kEventTypeNames.size(); ++i) {
    if (kEventTypeNames[i] == tag) return i;
  }
  return std::nullopt;
}

// The tag value at the cursor: a string naming one of the variants.
JsonStatus read_tag(JsonTextReader& r, std::size_t& index) {
  // Checked before reading, so that a tag such as 5 or null is reported as a wrong type for a
  // variant identifier.
  if (r.peek_token() != '"') return fail(r.invalid_type("variant identifier"));
  std::string tag;
  if (auto status = r.read_string(tag); !status) return status;
  const auto found = tag_index(tag);
  if (!found) return fail(r.error(json_message::unknown_variant(tag, kEventTypeNames)));
  index = *found;
  return {};
}

// The object form: the tag may stand anywhere; every other member is buffered
// with its key, in order and with duplicates, for the variant's fields.
JsonStatus read_object_form(JsonTextReader& r, std::size_t& index, JsonValue& buffer) {
  if (auto status = r.begin_object(); !status) return status;
  JsonValue::Object& members = buffer.set_object();
  members.reserve(kEventTypeFieldsMost);
  bool have_tag = false;
  bool first = true;
  std::string_view key;
  while (true) {
    auto more = r.next_member(first, key);
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    if (key == kTagKey) {
      // Refused on sight of the second key, before its value is read, so even a repeated identical
      // tag is an error.
      if (have_tag) return fail(r.error(json_message::duplicate_field(kTagKey)));
      have_tag = true;
      if (auto status = r.member_colon(); !status) return status;
      if (auto status = read_tag(r, index); !status) return status;
      continue;
    }
    // The key is a view that the next round replaces, so the member takes its own copy. The
    // reference to the value is finished with before the next emplace_back, which may move the
    // members once they outgrow the reserved room.
    JsonValue& value = members.emplace_back(JsonMember{std::string(key), {}}).value;
    if (auto status = r.member_colon(); !status) return status;
    if (auto status = r.read_value(value); !status) return status;
  }
  // Known only once the object has closed, because the tag may be its last member.
  if (!have_tag) return fail(r.error(json_message::missing_field(kTagKey)));
  return {};
}

// The flat array form: the tag, then the field values in declared order.
JsonStatus read_array_form(JsonTextReader& r, std::size_t& index, JsonValue& buffer) {
  if (auto status = r.begin_array(); !status) return status;
  JsonValue::Array& elements = buffer.set_array();
  elements.reserve(kEventTypeFieldsMost);
  bool first = true;
  auto more = r.next_element(first);
  if (!more) return fail(std::move(more.error()));
  // An empty array lacks even the tag, so it gets the same error as an object without one.
  if (!*more) return fail(r.error(json_message::missing_field(kTagKey)));
  if (auto status = read_tag(r, index); !status) return status;
  while (true) {
    // Shares `first` with the call that found the tag, so the loop carries on at the second
    // element: a tag followed by 1 and 2 leaves [1, 2] in the buffer.
    more = r.next_element(first);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
    if (auto status = r.read_value(elements.emplace_back()); !status) return status;
  }
}

using PayloadResult = std::expected<EventPayload, JsonError>;

// The fields of variant I from the buffer; these errors carry no position.
template <std::size_t I>
PayloadResult read_variant_fields(JsonValue& buffer, Reading& reading) {
  std::variant_alternative_t<I, EventPayload> fields{};
  if (auto status = read_record_tree(buffer, fields, reading); !status) return fail(std::move(status.error()));
  return PayloadResult(std::in_place, std::in_place_index<I>, std::move(fields));
}

// Entry i reads alternative i. The table grows with the variant by itself, but a new alternative
// also needs its tag at the same position in kEventTypeNames.
constexpr auto kVariantReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<PayloadResult (*)(JsonValue&, Reading&), sizeof...(I)>{&read_variant_fields<I>...};
}(std::make_index_sequence<std::variant_size_v<EventPayload>>{});

PayloadResult read_payload(std::string_view text, Reading reading) {
  JsonTextReader reader(text);
  std::size_t index = 0;
  JsonValue buffer;
  JsonStatus framed;
  switch (reader.peek_token()) {
    case '{': framed = read_object_form(reader, index, buffer); break;
    case '[': framed = read_array_form(reader, index, buffer); break;
    default: framed = fail(reader.invalid_type(kPayloadExpecting));
  }
  if (!framed) return fail(std::move(framed.error()));
  // The index is valid here because both forms succeed only after read_tag has set it from a known
  // name.
  PayloadResult payload = kVariantReaders[index](buffer, reading);
  if (!payload) return payload;
  // Runs last, so if both the fields and the text after the payload are wrong, the field error is
  // the one returned.
  if (auto rest = reader.finish(); !rest) return fail(std::move(rest.error()));
  return payload;
}

// The variant's fields as an object, read as a pulled payload with its tag.
template <std::size_t I>
std::optional<std::string> variant_refusal(std::string_view text) {
  // An empty result means the text was accepted; otherwise the string is the error message.
  auto fields = parse_json_value(text);
  if (!fields) return fields.error().message;
  if (!fields->is_object()) return std::string("not an object");
  (*fields)[std::string(kTagKey)] = std::string(kEventTypeNames[I]);
  // Goes back through text so that the whole outside path runs, framing and tag lookup included.
  auto payload = read_outside_event_payload(fields->dump());
  if (!payload) return payload.error().message;
  return std::nullopt;
}

// Every variant is read from outside (other installations' events), so each is
// listed with the shapes the test of bounds walks.
[[maybe_unused]] const bool kVariantsListed = []<std::size_t... I>(std::index_sequence<I...>) {
  (register_outside_reader({"EventPayload::" + std::string(JsonShape<std::variant_alternative_t<I, EventPayload>>::name),
                            describe_document<std::variant_alternative_t<I, EventPayload>>(kNoDocumentBound),
                            &variant_refusal<I>}),
   ...);
  // The value itself carries nothing; initialising the constant is what makes the registrations
  // run, in index order.
  return true;
}(std::make_index_sequence<std::variant_size_v<EventPayload>>{});

}  // namespace
}  // namespace json_detail

std::string_view event_type_name(const EventPayload& payload) { return kEventTypeNames[payload.index()]; }

std::expected<std::size_t, JsonError> read_event_payload_tag(std::string_view tag) {
  if (auto index = json_detail::tag_index(tag)) return *index;
  return json_detail::fail(json_message::unknown_variant(tag, kEventTypeNames));
}

// Differs from the outside reader only in the Reading passed on, which affects the variant's
// fields and not the framing or the tag.
std::expected<EventPayload, JsonError> read_event_payload(std::string_view text) {
  return json_detail::read_payload(text, {});
}

std::expected<EventPayload, JsonError> read_outside_event_payload(std::string_view text) {
  return json_detail::read_payload(text, json_detail::Reading::from_outside());
}

void write_event_payload(JsonWriter& writer, const EventPayload& payload) {
  writer.begin_object();
  writer.string_field(json_detail::kTagKey, event_type_name(payload));
  // The fields go into the object already open, beside the tag, not into a nested one.
  std::visit([&](const auto& fields) { json_detail::write_record_fields(writer, fields); }, payload);
  writer.end_object();
}

std::string event_payload_to_json(const EventPayload& payload) {
  JsonWriter writer;
  write_event_payload(writer, payload);
  return writer.take();
}

nlohmann::json event_payload_to_value(const EventPayload& payload) {
  nlohmann::json value = std::visit([](const auto& fields) { return json_detail::record_to_value(fields); }, payload);
  // Set after the fields, so the tag would replace a field of the same name.
  value[std::string(json_detail::kTagKey)] = std::string(event_type_name(payload));
  return value;
}

}  // namespace corvanite
