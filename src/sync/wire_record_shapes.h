// The field descriptors of the sync server's requests and replies (see
// model/json_fields.h for the rules); the page receives two of the replies as they
// are: AuthCallbackResponse and CloudProject.
#pragma once

#include "model/json_fields.h"
#include "sync/wire_records.h"

namespace corvanite::json_detail {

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

// A pushed payload is a generic value tree (JsonCodec<nlohmann::json>): its object
// keys are written in the tree's order, which is ascending byte order.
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

// The replies, read from the server: every field with its bound
// (model/content_bounds.h). A pulled event over a bound is refused alone, and the
// page goes on past it.
CORVANITE_JSON_SHAPE(AuthCallbackResponse, "struct AuthCallbackResponse",
    required_field<&AuthCallbackResponse::token>("token", kSyncTokenBound),
    required_field<&AuthCallbackResponse::user_id>("userId", kUserIdBound));

CORVANITE_JSON_SHAPE(CloudProject, "struct CloudProject",
    required_field<&CloudProject::id>("id", kCloudProjectIdBound),
    required_field<&CloudProject::name>("name", kCloudProjectNameBound),
    required_field<&CloudProject::key>("key", kCloudProjectKeyBound),
    required_field<&CloudProject::next_number>("nextNumber", kNextNumberBound),
    required_field<&CloudProject::created_at>("createdAt", kCloudCreatedBound),
    required_field<&CloudProject::updated_at>("updatedAt", kCloudUpdatedBound));

// The project list is a document of its own, a JSON array.
inline constexpr ListBound<NoBound> kCloudProjectListBound{kCloudProjectsBound};

CORVANITE_JSON_SHAPE(SeedNumberResponse, "struct SeedNumberResponse",
    required_field<&SeedNumberResponse::next_number>("nextNumber", kNextNumberBound));

CORVANITE_JSON_SHAPE(AllocateNumberResponse, "struct AllocateNumberResponse",
    required_field<&AllocateNumberResponse::task_id>("taskId", kTaskIdBound),
    required_field<&AllocateNumberResponse::permanent_number>("permanentNumber", kPermanentNumberBound));

CORVANITE_JSON_SHAPE(PushResponse, "struct PushResponse",
    required_field<&PushResponse::inserted>("inserted", kInsertedBound));

CORVANITE_JSON_SHAPE(PulledEvent, "struct PulledEvent",
    required_field<&PulledEvent::id>("id", kEventIdBound),
    required_field<&PulledEvent::task_id>("taskId", kTaskIdBound),
    required_field<&PulledEvent::seq>("seq", kSeqBound),
    required_field<&PulledEvent::hlc_wall>("hlcWall", kHlcWallBound),
    required_field<&PulledEvent::hlc_counter>("hlcCounter", kHlcCounterBound),
    required_field<&PulledEvent::replica_id>("replicaId", kReplicaIdBound),
    required_field<&PulledEvent::actor_kind>("actorKind", kActorKindBound),
    nullable_field<&PulledEvent::actor_id>("actorId", kActorIdBound),
    required_field<&PulledEvent::event_type>("eventType", kEventTypeBound),
    required_field<&PulledEvent::payload>("payload", kPulledPayloadBound),
    required_field<&PulledEvent::timestamp>("timestamp", kEventTimeBound));
CORVANITE_REFUSED_ALONE(PulledEvent);

CORVANITE_JSON_SHAPE(PullResponse, "struct PullResponse",
    required_field<&PullResponse::events>("events", kPulledEventsBound),
    required_field<&PullResponse::has_more>("hasMore"));

}  // namespace corvanite::json_detail
