#include "sync/wire_records.h"

#include <type_traits>

#include "model/outside_reading.h"
#include "sync/sync_cycle.h"
#include "sync/wire_record_shapes.h"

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

std::string to_json_text(const AuthCallbackResponse& auth) { return json_detail::write_document(auth); }

std::string to_json_text(const std::vector<CloudProject>& projects) {
  return json_detail::write_list(std::span<const CloudProject>(projects));
}

}  // namespace corvanite
