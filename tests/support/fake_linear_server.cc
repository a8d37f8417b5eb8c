#include "support/fake_linear_server.h"

#include <httplib.h>

namespace corvanite::testing {

FakeLinearServer::FakeLinearServer() : server_(std::make_unique<httplib::Server>()) {
  server_->Post("/graphql", [this](const httplib::Request& request, httplib::Response& response) {
    Received got{request.get_header_value("Authorization"), request.get_header_value("Content-Type"), request.body,
                 nlohmann::json::parse(request.body, nullptr, false)};
    if (got.json.is_discarded()) got.json = nullptr;
    Responder responder;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      received_.push_back(got);
      responder = responder_;
    }
    const Answer answer = responder ? responder(got.json) : Answer{500, "no answer scripted"};
    response.status = answer.status;
    // With its character set, as the service names it; the server library then leaves
    // it uncompressed (brotli would take seconds for the pages of a long listing).
    response.set_content(answer.body, "application/json; charset=utf-8");
  });
  serving_.emplace(*server_);
}

FakeLinearServer::~FakeLinearServer() = default;

std::string FakeLinearServer::url() const { return serving_->origin() + "/graphql"; }

void FakeLinearServer::respond(Responder responder) {
  std::lock_guard<std::mutex> hold(mutex_);
  responder_ = std::move(responder);
}

std::vector<FakeLinearServer::Received> FakeLinearServer::received() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return received_;
}

}  // namespace corvanite::testing
