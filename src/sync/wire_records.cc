#include "sync/wire_records.h"

#include <type_traits>

#include "model/outside_reading.h"
#include "sync/sync_cycle.h"
#include "sync/wire_record_shapes.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// What of an element that does not read as a PulledEvent still reads: its id, and its
// place when the four keys of a place read. Each member is read on its own; a key
// that does not read ends the look (nothing after it can be told apart).
void read_what_reads(std::string_view text, UnreadablePulledEvent& out) {
  JsonTextReader reader(text);
  if (reader.peek_token() != '{' || !reader.begin_object()) return;
  std::optional<std::int64_t> wall;
  std::optional<std::int64_t> counter;
  std::optional<std::string> replica_id;
  std::optional<std::string> id;
  bool first = true;
  std::string_view key;
  while (true) {
    auto more = reader.next_member(first, key);
    if (!more || !*more) break;
    const std::string name(key);
    if (!reader.member_colon()) break;
    auto value = reader.take_value_text();
    if (!value) break;
    // Each within the bound its field declares: a place past one is no place.
    const auto outside = json_detail::Reading::from_outside;
    if (name == "hlcWall" && !wall) {
      if (auto read = json_detail::read_document<std::int64_t>(*value, kHlcWallBound, outside())) wall = *read;
    } else if (name == "hlcCounter" && !counter) {
      if (auto read = json_detail::read_document<std::int64_t>(*value, kHlcCounterBound, outside())) counter = *read;
    } else if (name == "replicaId" && !replica_id) {
      if (auto read = json_detail::read_document<std::string>(*value, kReplicaIdBound, outside())) {
        replica_id = std::move(*read);
      }
    } else if (name == "id" && !id) {
      if (auto read = json_detail::read_document<std::string>(*value, kEventIdBound, outside())) {
        id = std::move(*read);
      } else if (value->size() >= 2 && value->front() == '"') {
        // Shown as it stands, its escapes unresolved and what is not UTF-8 replaced.
        out.id = sanitize_utf8(value->substr(1, value->size() - 2));
      }
    }
  }
  if (id) out.id = *id;
  if (wall && counter && replica_id && id) out.place = SyncCursor{*wall, *counter, std::move(*replica_id), std::move(*id)};
}

// One element of a page's "events", read on its own, every field held to its bound.
PulledElement read_pulled_element(std::string_view text) {
  auto event = json_detail::read_document<PulledEvent>(text, {}, json_detail::Reading::from_outside());
  if (event) return std::move(*event);
  UnreadablePulledEvent unreadable;
  unreadable.reason = event.error().display();
  read_what_reads(text, unreadable);
  return unreadable;
}

}  // namespace
}  // namespace corvanite

namespace corvanite::json_detail {

// An element of a pull page that does not read where it stands is taken by its
// brackets and read again on its own, so that it is kept as such in its place instead
// of failing the page. A field past its bound does not fail the element: a pulled
// event keeps that refusal (it is refused alone).
template <>
struct JsonCodec<PulledElement> {
  static JsonStatus read(JsonTextReader& r, PulledElement& out, const NoBound& bound, Reading& reading) {
    const JsonTextReader::Mark start = r.mark();
    PulledEvent& event = out.emplace<PulledEvent>();
    if (JsonCodec<PulledEvent>::read(r, event, bound, reading)) return {};
    r.rewind(start);
    auto text = r.take_value_text();
    if (!text) return fail(std::move(text.error()));
    out = read_pulled_element(*text);
    return {};
  }
};

}  // namespace corvanite::json_detail

namespace corvanite {

static_assert(kPullPageSize <= static_cast<std::int64_t>(kPulledEventsBound.max),
              "a page of the pull holds what it asks for");

template <class Request>
std::string write_request(const Request& request) {
  return json_detail::write_document(request);
}

template std::string write_request(const RegisterRequest&);
template std::string write_request(const LoginRequest&);
template std::string write_request(const AuthCallbackRequest&);
template std::string write_request(const CreateCloudProjectRequest&);
template std::string write_request(const SeedNumberRequest&);
template std::string write_request(const AllocateNumberRequest&);
template std::string write_request(const PushEvent&);
template std::string write_request(const PushRequest&);

template <class Reply>
std::expected<Reply, JsonError> read_reply(std::string_view body) {
  if constexpr (std::is_same_v<Reply, std::vector<CloudProject>>) {
    return json_detail::read_outside_document<Reply, json_detail::kCloudProjectListBound>(body);
  } else {
    return json_detail::read_outside_document<Reply>(body);
  }
}

template std::expected<AuthCallbackResponse, JsonError> read_reply(std::string_view);
template std::expected<CloudProject, JsonError> read_reply(std::string_view);
template std::expected<std::vector<CloudProject>, JsonError> read_reply(std::string_view);
template std::expected<SeedNumberResponse, JsonError> read_reply(std::string_view);
template std::expected<AllocateNumberResponse, JsonError> read_reply(std::string_view);
template std::expected<PushResponse, JsonError> read_reply(std::string_view);
template std::expected<PullResponse, JsonError> read_reply(std::string_view);
template std::expected<PulledEvent, JsonError> read_reply(std::string_view);

std::string to_json_text(const AuthCallbackResponse& auth) { return json_detail::write_document(auth); }

std::string to_json_text(const std::vector<CloudProject>& projects) {
  return json_detail::write_list(std::span<const CloudProject>(projects));
}

}  // namespace corvanite
