#include "support/scripted_http_server.h"

#include <httplib.h>

#include <chrono>

namespace corvanite::testing {

ScriptedHttpServer::ScriptedHttpServer() : server_(std::make_unique<httplib::Server>()) {
  const auto handler = [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard<std::mutex> hold(mutex_);
    response.status = status_;
    response.set_content(body_, "application/json");
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedHttpServer::~ScriptedHttpServer() {
  server_->stop();
  thread_.join();
}

std::string ScriptedHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ScriptedHttpServer::answer(int status, std::string body) {
  std::lock_guard<std::mutex> hold(mutex_);
  status_ = status;
  body_ = std::move(body);
}

}  // namespace corvanite::testing
