#include "model/actor.h"

#include "model/json_writer.h"
#include "model/record_shapes.h"

namespace corvanite {
namespace json_detail {
namespace {

constexpr std::string_view kActorExpecting = "adjacently tagged enum Actor";

// What an "id" may hold for a variant that carries nothing.
std::string unit_variant_text(ActorKind kind) {
  return kind == ActorKind::User ? "unit variant Actor::User" : "unit variant Actor::System";
}

// The content ("id") of the variant `out.kind`, read from the text.
// Actors are read from the program's own stored text only, so without bounds.
JsonStatus read_content(JsonTextReader& r, Actor& out) {
  Reading own;
  if (actor_carries_id(out.kind)) return JsonCodec<std::string>::read(r, out.id, {}, own);
  if (r.peek_token() != 'n') return fail(r.invalid_type(unit_variant_text(out.kind)));
  return r.read_literal("null");
}

// The same for an "id" that came before "kind" and was held as a buffered value;
// its errors still carry the reader's position.
JsonStatus read_held_content(JsonTextReader& r, const JsonValue& held, Actor& out) {
  if (actor_carries_id(out.kind)) {
    if (held.kind() == JsonValue::Kind::String) {
      out.id = held.as_string();
      return {};
    }
    return fail(r.error(json_message::invalid_type(describe(held), "a string")));
  }
  if (held.kind() == JsonValue::Kind::Null) return {};
  return fail(r.error(json_message::invalid_type(describe(held), unit_variant_text(out.kind))));
}

// Object form: "kind" and "id" in either order, other keys skipped.
JsonStatus read_actor_object(JsonTextReader& r, Actor& out) {
  bool have_kind = false;
  bool have_id = false;
  JsonValue held_id;  // an "id" met before "kind"
  auto status = r.read_object([&](std::string_view key) -> JsonStatus {
    const bool is_kind = key == kActorKindKey;
    const bool is_id = key == kActorIdKey;
    if ((is_kind && have_kind) || (is_id && have_id)) {
      return fail(r.error(json_message::duplicate_field(is_kind ? kActorKindKey : kActorIdKey)));
    }
    if (auto colon = r.member_colon(); !colon) return colon;
    if (is_kind) {
      have_kind = true;
      Reading own;
      auto kind = JsonCodec<ActorKind>::read(r, out.kind, {}, own);
      return kind && have_id ? read_held_content(r, held_id, out) : kind;
    }
    if (is_id) {
      have_id = true;
      return have_kind ? read_content(r, out) : r.read_value(held_id);
    }
    return r.skip_value();
  });
  if (!status) return status;
  if (!have_kind) return fail(r.error(json_message::missing_field(kActorKindKey)));
  if (!have_id && actor_carries_id(out.kind)) return fail(r.error(json_message::missing_field(kActorIdKey)));
  return {};
}

// Array form: exactly the kind and the content, ["agent", "…"] or ["user", null].
JsonStatus read_actor_array(JsonTextReader& r, Actor& out) {
  if (auto status = r.begin_array(); !status) return status;
  bool first = true;
  for (std::size_t position = 0; position < 2; ++position) {
    auto more = r.next_element(first);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail(r.error(json_message::invalid_length(position, kActorExpecting)));
    if (position == 1) {
      if (auto status = read_content(r, out); !status) return status;
      continue;
    }
    if (r.peek_token() != '"') return fail(r.invalid_type("variant identifier"));
    std::string name;
    if (auto status = r.read_string(name); !status) return status;
    if (auto message = JsonCodec<ActorKind>::lookup(name, out.kind)) return fail(r.error(std::move(*message)));
  }
  return r.end_array();
}

}  // namespace

JsonStatus read_actor_text(JsonTextReader& r, Actor& out) {
  switch (r.peek_token()) {
    case '{': return read_actor_object(r, out);
    case '[': return read_actor_array(r, out);
    default: return fail(r.invalid_type(kActorExpecting));
  }
}

}  // namespace json_detail

void write_actor(JsonWriter& writer, const Actor& actor) {
  writer.begin_object();
  writer.string_field(kActorKindKey, wire_name(actor.kind));
  if (actor_carries_id(actor.kind)) writer.string_field(kActorIdKey, actor.id);
  writer.end_object();
}

std::string actor_to_json(const Actor& actor) { return json_detail::write_document(actor); }

std::expected<Actor, JsonError> read_actor(std::string_view text) {
  return json_detail::read_document<Actor>(text);
}

}  // namespace corvanite
