/*
 * Sends GET and POST requests to one handler that replies with the stored status and body; both
 * are read and replaced under one lock, so a reply never mixes two answers.
 */
#include "support/scripted_http_server.h"

#include <httplib.h>

namespace corvanite::testing {

ScriptedHttpServer::ScriptedHttpServer() : server_(std::make_unique<httplib::Server>()) {
  const auto handler = [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard<std::mutex> hold(mutex_);
    response.status = status_;
    response.set_content(body_, "application/json");
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  serving_.emplace(*server_);
}

// Defined here because unique_ptr needs the complete httplib::Server to delete it.
ScriptedHttpServer::~ScriptedHttpServer() = default;

std::string ScriptedHttpServer::url() const { return serving_->origin(); }

void ScriptedHttpServer::answer(int status, std::string body) {
  std::lock_guard<std::mutex> hold(mutex_);
  status_ = status;
  body_ = std::move(body);
}

}  // namespace corvanite::testing
