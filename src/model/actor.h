// Actor: who caused an event (the user, an agent with its id, or the system),
// stored in the `actor` column of events and used as a comment's author.
// Plain value; the functions are pure and safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/enums.h"
#include "model/json_error.h"

namespace corvanite {

class JsonWriter;

struct Actor {
  ActorKind kind = ActorKind::User;
  std::string id;  // the acting agent's id; empty for the user and the system

  static Actor user() { return {ActorKind::User, {}}; }
  static Actor agent(std::string id) { return {ActorKind::Agent, std::move(id)}; }
  static Actor system() { return {ActorKind::System, {}}; }

  bool operator==(const Actor&) const = default;
};

// The tagged form's keys: "kind" holds the ActorKind's wire name, and "id" stands
// beside it for the kinds that carry one (an agent) only. The writer, the reader
// and the page's generated type all follow these.
inline constexpr std::string_view kActorKindKey = "kind";
inline constexpr std::string_view kActorIdKey = "id";
constexpr bool actor_carries_id(ActorKind kind) { return kind == ActorKind::Agent; }

// {"kind":"user"}, {"kind":"agent","id":"…"} or {"kind":"system"}.
std::string actor_to_json(const Actor& actor);
void write_actor(JsonWriter& writer, const Actor& actor);

// Reads one complete JSON text: the object form (keys in any order) or the array
// form ["agent", "…"].
std::expected<Actor, JsonError> read_actor(std::string_view text);

}  // namespace corvanite
