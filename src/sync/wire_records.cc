#include "sync/wire_records.h"

#include "model/json_fields.h"

namespace corvanite::json_detail {

// A pushed payload is a generic value tree; write_value writes its object keys in
// the tree's order, which is ascending byte order. Only ever written.
template <>
struct JsonCodec<nlohmann::json> {
  static void write(JsonWriter& w, const nlohmann::json& v) { write_value(w, v); }
};

CORVANITE_JSON_SHAPE(RegisterRequest, "",
    required_field<&RegisterRequest::email>("email"),
    required_field<&RegisterRequest::password>("password"),
    nullable_field<&RegisterRequest::name>("name"));

CORVANITE_JSON_SHAPE(LoginRequest, "",
    required_field<&LoginRequest::email>("email"),
    required_field<&LoginRequest::password>("password"));

CORVANITE_JSON_SHAPE(AuthCallbackRequest, "",
    required_field<&AuthCallbackRequest::subject>("subject"),
    required_field<&AuthCallbackRequest::email>("email"),
    nullable_field<&AuthCallbackRequest::name>("name"));

CORVANITE_JSON_SHAPE(CreateCloudProjectRequest, "",
    required_field<&CreateCloudProjectRequest::name>("name"),
    required_field<&CreateCloudProjectRequest::key>("key"),
    omitted_field<&CreateCloudProjectRequest::seed_max_number>("seedMaxNumber"));

CORVANITE_JSON_SHAPE(SeedNumberRequest, "",
    required_field<&SeedNumberRequest::seed_max_number>("seedMaxNumber"));

CORVANITE_JSON_SHAPE(AllocateNumberRequest, "",
    required_field<&AllocateNumberRequest::task_id>("taskId"),
    nullable_field<&AllocateNumberRequest::pending_number>("pendingNumber"));

CORVANITE_JSON_SHAPE(PushEvent, "",
    required_field<&PushEvent::id>("id"),
    required_field<&PushEvent::task_id>("taskId"),
    required_field<&PushEvent::seq>("seq"),
    required_field<&PushEvent::hlc_wall>("hlcWall"),
    required_field<&PushEvent::hlc_counter>("hlcCounter"),
    required_field<&PushEvent::replica_id>("replicaId"),
    required_field<&PushEvent::actor_kind>("actorKind"),
    nullable_field<&PushEvent::actor_id>("actorId"),
    required_field<&PushEvent::event_type>("eventType"),
    required_field<&PushEvent::payload>("payload"),
    required_field<&PushEvent::timestamp>("timestamp"));

CORVANITE_JSON_SHAPE(PushRequest, "",
    required_field<&PushRequest::events>("events"));

CORVANITE_JSON_SHAPE(AuthCallbackResponse, "struct AuthCallbackResponse",
    required_field<&AuthCallbackResponse::token>("token"),
    required_field<&AuthCallbackResponse::user_id>("userId"));

CORVANITE_JSON_SHAPE(CloudProject, "struct CloudProject",
    required_field<&CloudProject::id>("id"),
    required_field<&CloudProject::name>("name"),
    required_field<&CloudProject::key>("key"),
    required_field<&CloudProject::next_number>("nextNumber"),
    required_field<&CloudProject::created_at>("createdAt"),
    required_field<&CloudProject::updated_at>("updatedAt"));

CORVANITE_JSON_SHAPE(SeedNumberResponse, "struct SeedNumberResponse",
    required_field<&SeedNumberResponse::next_number>("nextNumber"));

CORVANITE_JSON_SHAPE(AllocateNumberResponse, "struct AllocateNumberResponse",
    required_field<&AllocateNumberResponse::task_id>("taskId"),
    required_field<&AllocateNumberResponse::permanent_number>("permanentNumber"));

CORVANITE_JSON_SHAPE(PushResponse, "struct PushResponse",
    required_field<&PushResponse::inserted>("inserted"));

CORVANITE_JSON_SHAPE(PulledEvent, "struct PulledEvent",
    required_field<&PulledEvent::id>("id"),
    required_field<&PulledEvent::task_id>("taskId"),
    required_field<&PulledEvent::seq>("seq"),
    required_field<&PulledEvent::hlc_wall>("hlcWall"),
    required_field<&PulledEvent::hlc_counter>("hlcCounter"),
    required_field<&PulledEvent::replica_id>("replicaId"),
    required_field<&PulledEvent::actor_kind>("actorKind"),
    nullable_field<&PulledEvent::actor_id>("actorId"),
    required_field<&PulledEvent::event_type>("eventType"),
    required_field<&PulledEvent::payload>("payload"),
    required_field<&PulledEvent::timestamp>("timestamp"));

CORVANITE_JSON_SHAPE(PullResponse, "struct PullResponse",
    required_field<&PullResponse::events>("events"),
    required_field<&PullResponse::has_more>("hasMore"));

}  // namespace corvanite::json_detail

namespace corvanite {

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
  return json_detail::read_document<Reply>(body);
}

template std::expected<AuthCallbackResponse, JsonError> read_reply(std::string_view);
template std::expected<CloudProject, JsonError> read_reply(std::string_view);
template std::expected<std::vector<CloudProject>, JsonError> read_reply(std::string_view);
template std::expected<SeedNumberResponse, JsonError> read_reply(std::string_view);
template std::expected<AllocateNumberResponse, JsonError> read_reply(std::string_view);
template std::expected<PushResponse, JsonError> read_reply(std::string_view);
template std::expected<PullResponse, JsonError> read_reply(std::string_view);

std::string to_json_text(const AuthCallbackResponse& auth) { return json_detail::write_document(auth); }

std::string to_json_text(const std::vector<CloudProject>& projects) {
  return json_detail::write_list(std::span<const CloudProject>(projects));
}

}  // namespace corvanite
