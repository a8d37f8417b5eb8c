// The JSON bodies exchanged with the cloud sync server: the request records the
// program writes (compact, keys in declared order) and the reply records it reads
// (keys in any order, unknown keys skipped, a repeated or missing key, a value of the
// wrong kind or text after the value fails the whole reply). Every number is a signed
// 64-bit integer. Plain values; the functions are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_error.h"
#include "store/sync_cursor.h"

namespace corvanite {

// ---- requests ----

struct RegisterRequest {
  std::string email;
  std::string password;
  std::optional<std::string> name;  // written as null when absent
};

struct LoginRequest {
  std::string email;
  std::string password;
};

// A login through an identity established elsewhere.
struct AuthCallbackRequest {
  std::string subject;
  std::string email;
  std::optional<std::string> name;  // written as null when absent
};

struct CreateCloudProjectRequest {
  std::string name;
  std::string key;
  std::optional<std::int64_t> seed_max_number;  // the key is left out when absent
};

struct SeedNumberRequest {
  std::int64_t seed_max_number = 0;
};

struct AllocateNumberRequest {
  std::string task_id;
  std::optional<std::int64_t> pending_number;  // written as null when absent
};

// One stored event in its pushed form. The payload travels as an object whose keys
// (also those of nested objects) are written in ascending byte order.
struct PushEvent {
  std::string id;
  std::string task_id;
  std::int64_t seq = 0;
  std::int64_t hlc_wall = 0;
  std::int64_t hlc_counter = 0;
  std::string replica_id;
  std::string actor_kind;                 // "user", "agent" or "system"
  std::optional<std::string> actor_id;    // the agent's id; null otherwise
  std::string event_type;                 // the payload's "type"
  nlohmann::json payload;
  std::int64_t timestamp = 0;
};

struct PushRequest {
  std::vector<PushEvent> events;
};

// ---- replies ----

struct AuthCallbackResponse {
  std::string token;
  std::string user_id;
};

struct CloudProject {
  std::string id;
  std::string name;
  std::string key;
  std::int64_t next_number = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct SeedNumberResponse {
  std::int64_t next_number = 0;
};

struct AllocateNumberResponse {
  std::string task_id;
  std::int64_t permanent_number = 0;
};

struct PushResponse {
  std::int64_t inserted = 0;
};

// One event as the server returns it. Unlike a push, the payload arrives as a JSON
// string holding the payload's JSON text.
struct PulledEvent {
  std::string id;
  std::string task_id;
  std::int64_t seq = 0;
  std::int64_t hlc_wall = 0;
  std::int64_t hlc_counter = 0;
  std::string replica_id;
  std::string actor_kind;
  std::optional<std::string> actor_id;  // missing or null: none
  std::string event_type;
  std::string payload;
  std::int64_t timestamp = 0;
  // Why the event is refused, when a field is past its bound (its payload is read
  // and bounded after); the other fields are as the page gave them.
  std::optional<std::string> refusal;
  bool operator==(const PulledEvent&) const = default;
};

// An element of a pull page's "events" that does not read as a PulledEvent (bytes
// that are not UTF-8, a lone surrogate, nesting past the reader's limit, a key missing
// or of another kind): why, and what of it could be read, so that the pull refuses it
// alone and can still move past it.
struct UnreadablePulledEvent {
  std::string id;  // its "id" as far as it reads (bytes that are not UTF-8 replaced); "" when none
  // Its place in the merge order, when "hlcWall", "hlcCounter", "replicaId" and "id"
  // all read.
  std::optional<SyncCursor> place;
  std::string reason;  // the reader's error
  bool operator==(const UnreadablePulledEvent&) const = default;
};

using PulledElement = std::variant<PulledEvent, UnreadablePulledEvent>;

// A page of the pull. Each element is read on its own: one that does not read is
// kept as unreadable in its place, and the rest of the page reads as usual; only a
// page whose structure gives no elements (or no "hasMore") fails as a whole.
struct PullResponse {
  std::vector<PulledElement> events;
  bool has_more = false;
};

// The compact JSON text of a request record; cannot fail. Defined for the eight
// request records above.
template <class Request>
std::string write_request(const Request& request);

// Reads a complete reply body as one record: AuthCallbackResponse, CloudProject,
// SeedNumberResponse, AllocateNumberResponse, PushResponse, PullResponse, PulledEvent
// (one element of a page), or std::vector<CloudProject> (the project list, a JSON
// array). Every field is held to its bound (wire_record_shapes.h): past it the reply
// fails naming the field, but for a pulled event, which keeps the refusal and leaves
// the page to read on.
template <class Reply>
std::expected<Reply, JsonError> read_reply(std::string_view body);

// What the front end receives: {"token","userId"} and the project list as an array
// of {"id","name","key","nextNumber","createdAt","updatedAt"}, in the server's order.
std::string to_json_text(const AuthCallbackResponse& auth);
std::string to_json_text(const std::vector<CloudProject>& projects);

}  // namespace corvanite
