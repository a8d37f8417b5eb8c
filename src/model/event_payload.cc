#include "model/event_payload.h"

#include <nlohmann/json.hpp>

#include "model/record_shapes.h"

namespace corvanite {
namespace json_detail {

// One line per field, in declared order; the rule decides what a missing key,
// a null and the end of the array form mean (json_fields.h).
#define CORVANITE_PAYLOAD_SHAPE(Variant, ...) \
  CORVANITE_JSON_SHAPE(Variant, "struct variant EventPayload::" #Variant, __VA_ARGS__)

CORVANITE_PAYLOAD_SHAPE(TaskCreated,
    required_field<&TaskCreated::number>("number"),
    required_field<&TaskCreated::title>("title"),
    nullable_field<&TaskCreated::parent_id>("parentId"));
CORVANITE_PAYLOAD_SHAPE(NumberAssigned,
    required_field<&NumberAssigned::number>("number"));
CORVANITE_PAYLOAD_SHAPE(TitleChanged,
    required_field<&TitleChanged::title>("title"));
CORVANITE_PAYLOAD_SHAPE(DescriptionChanged,
    required_field<&DescriptionChanged::description>("description"));
CORVANITE_PAYLOAD_SHAPE(StateChanged,
    required_field<&StateChanged::state>("state"),
    omitted_field<&StateChanged::reason>("reason"));
CORVANITE_PAYLOAD_SHAPE(PriorityChanged,
    required_field<&PriorityChanged::priority>("priority"));
CORVANITE_PAYLOAD_SHAPE(AssigneeChanged,
    nullable_field<&AssigneeChanged::assignee>("assignee"));
CORVANITE_PAYLOAD_SHAPE(LabelAdded,
    required_field<&LabelAdded::label>("label"));
CORVANITE_PAYLOAD_SHAPE(LabelRemoved,
    required_field<&LabelRemoved::label>("label"));
CORVANITE_PAYLOAD_SHAPE(InitiativeChanged,
    nullable_field<&InitiativeChanged::initiative>("initiative"));
CORVANITE_PAYLOAD_SHAPE(ModelChanged,
    nullable_field<&ModelChanged::model>("model"));
CORVANITE_PAYLOAD_SHAPE(CommentAdded,
    required_field<&CommentAdded::comment_id>("commentId"),
    required_field<&CommentAdded::body>("body"),
    omitted_field<&CommentAdded::kind>("kind"));
CORVANITE_PAYLOAD_SHAPE(CodeRefAdded,
    required_field<&CodeRefAdded::code_ref>("codeRef"));
CORVANITE_PAYLOAD_SHAPE(CodeRefRemoved,
    required_field<&CodeRefRemoved::repo>("repo"),
    required_field<&CodeRefRemoved::path>("path"),
    nullable_field<&CodeRefRemoved::symbol>("symbol"));
CORVANITE_PAYLOAD_SHAPE(SessionStarted,
    required_field<&SessionStarted::session_id>("sessionId"),
    required_field<&SessionStarted::workspace>("workspace"),
    omitted_field<&SessionStarted::transcript_cursor>("transcriptCursor"));
CORVANITE_PAYLOAD_SHAPE(SessionStopped,
    required_field<&SessionStopped::session_id>("sessionId"),
    required_field<&SessionStopped::reason>("reason"),
    omitted_field<&SessionStopped::transcript_cursor>("transcriptCursor"));
CORVANITE_PAYLOAD_SHAPE(SessionPaused,
    required_field<&SessionPaused::session_id>("sessionId"),
    omitted_field<&SessionPaused::transcript_cursor>("transcriptCursor"));
CORVANITE_PAYLOAD_SHAPE(SessionResumed,
    required_field<&SessionResumed::session_id>("sessionId"),
    omitted_field<&SessionResumed::transcript_cursor>("transcriptCursor"));
// The two variants that are records of a task read and write their fields.
template <>
struct JsonShape<CommitRecorded> {
  static constexpr std::string_view expecting = "struct variant EventPayload::CommitRecorded";
  static constexpr auto fields = JsonShape<CommitRecord>::fields;
};
CORVANITE_PAYLOAD_SHAPE(PlanningSessionStarted,
    required_field<&PlanningSessionStarted::session_id>("sessionId"));
CORVANITE_PAYLOAD_SHAPE(ReviewCommentAdded,
    required_field<&ReviewCommentAdded::comment_id>("commentId"),
    required_field<&ReviewCommentAdded::body>("body"),
    nullable_field<&ReviewCommentAdded::file>("file"),
    nullable_field<&ReviewCommentAdded::line>("line"));
template <>
struct JsonShape<PrCreated> {
  static constexpr std::string_view expecting = "struct variant EventPayload::PrCreated";
  static constexpr auto fields = JsonShape<PullRequest>::fields;
};
CORVANITE_PAYLOAD_SHAPE(Merged,
    required_field<&Merged::summary>("summary"),
    defaulted_field<&Merged::commits>("commits"));
CORVANITE_PAYLOAD_SHAPE(Rebased,
    required_field<&Rebased::base>("base"),
    required_field<&Rebased::ai>("ai"),
    omitted_field<&Rebased::repo>("repo"),
    omitted_field<&Rebased::old_head>("oldHead"),
    omitted_field<&Rebased::new_head>("newHead"));
CORVANITE_PAYLOAD_SHAPE(ToolCallResolved,
    required_field<&ToolCallResolved::tool_name>("toolName"),
    required_field<&ToolCallResolved::decision>("decision"));

#undef CORVANITE_PAYLOAD_SHAPE

namespace {

constexpr std::string_view kPayloadExpecting = "internally tagged enum EventPayload";
constexpr std::string_view kTagKey = "type";
// The most fields a variant has (commit_recorded): room for the buffer.
constexpr std::size_t kEventTypeFieldsMost = 7;

std::optional<std::size_t> tag_index(std::string_view tag) {
  for (std::size_t i = 0; i < kEventTypeNames.size(); ++i) {
    if (kEventTypeNames[i] == tag) return i;
  }
  return std::nullopt;
}

// The tag value at the cursor: a string naming one of the variants.
JsonStatus read_tag(JsonTextReader& r, std::size_t& index) {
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
      if (have_tag) return fail(r.error(json_message::duplicate_field(kTagKey)));
      have_tag = true;
      if (auto status = r.member_colon(); !status) return status;
      if (auto status = read_tag(r, index); !status) return status;
      continue;
    }
    JsonValue& value = members.emplace_back(JsonMember{std::string(key), {}}).value;
    if (auto status = r.member_colon(); !status) return status;
    if (auto status = r.read_value(value); !status) return status;
  }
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
  if (!*more) return fail(r.error(json_message::missing_field(kTagKey)));
  if (auto status = read_tag(r, index); !status) return status;
  while (true) {
    more = r.next_element(first);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
    if (auto status = r.read_value(elements.emplace_back()); !status) return status;
  }
}

using PayloadResult = std::expected<EventPayload, JsonError>;

// The fields of variant I from the buffer; these errors carry no position.
template <std::size_t I>
PayloadResult read_variant_fields(JsonValue& buffer) {
  std::variant_alternative_t<I, EventPayload> fields{};
  if (auto status = read_record_tree(buffer, fields); !status) return fail(std::move(status.error()));
  return PayloadResult(std::in_place, std::in_place_index<I>, std::move(fields));
}

constexpr auto kVariantReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<PayloadResult (*)(JsonValue&), sizeof...(I)>{&read_variant_fields<I>...};
}(std::make_index_sequence<std::variant_size_v<EventPayload>>{});

}  // namespace
}  // namespace json_detail

std::string_view event_type_name(const EventPayload& payload) { return kEventTypeNames[payload.index()]; }

std::expected<std::size_t, JsonError> read_event_payload_tag(std::string_view tag) {
  if (auto index = json_detail::tag_index(tag)) return *index;
  return json_detail::fail(json_message::unknown_variant(tag, kEventTypeNames));
}

std::expected<EventPayload, JsonError> read_event_payload(std::string_view text) {
  using namespace json_detail;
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
  PayloadResult payload = kVariantReaders[index](buffer);
  if (!payload) return payload;
  if (auto rest = reader.finish(); !rest) return fail(std::move(rest.error()));
  return payload;
}

void write_event_payload(JsonWriter& writer, const EventPayload& payload) {
  writer.begin_object();
  writer.string_field(json_detail::kTagKey, event_type_name(payload));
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
  value[std::string(json_detail::kTagKey)] = std::string(event_type_name(payload));
  return value;
}

}  // namespace corvanite
