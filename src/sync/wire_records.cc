#include "sync/wire_records.h"

#include "sync/wire_record_shapes.h"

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
