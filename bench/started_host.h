// A started browser host for the benchmarks that time a figure end to end, as the
// page meets it: `corvanite --serve --port 0` on a data folder of the caller's, with
// a token of the benchmarks' own, killed with the object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/spawned_process.h"

namespace corvanite::bench {

// The bearer token every started host accepts.
inline constexpr const char* kServeToken = "bench-serve-token";

// The executable the host benchmarks start: CORVANITE_BIN when set, else the one built.
std::string corvanite_binary();

class StartedHost {
 public:
  // Returns once the host has printed its address (port() stays 0 when it did not
  // within 30 seconds). `root` holds the data folder ("data"), HOME and the settings;
  // `env` adds to the host's environment (an endpoint of a stand-in, say).
  explicit StartedHost(const std::filesystem::path& root, const std::map<std::string, std::string>& env = {});

  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }
  std::string error_output() const { return process_.err(); }

 private:
  testing::SpawnedProcess process_;
  int port_ = 0;
};

// Commands through a started host's /api/invoke on one kept-alive connection, as
// the page sends them. One thread at a time.
class HostCommandClient {
 public:
  explicit HostCommandClient(int port) : client_("127.0.0.1", port) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    // An import of many issues answers once it has written them all.
    client_.set_read_timeout(std::chrono::minutes(10));
  }

  // The reply's body; none when the command failed (see failure()).
  std::optional<std::string> invoke(const nlohmann::json& command) {
    auto reply = client_.Post("/api/invoke", headers_, command.dump(), "application/json");
    if (!reply || reply->status != 200 || !reply->body.starts_with(R"({"ok":true)")) {
      failure_ = command.dump().substr(0, 160) + " -> " + (reply ? reply->body.substr(0, 300) : "no reply");
      return std::nullopt;
    }
    return std::move(reply->body);
  }

  const std::string& failure() const { return failure_; }
  void fail(std::string why) { failure_ = std::move(why); }

 private:
  httplib::Client client_;
  const httplib::Headers headers_ = {{"Authorization", std::string("Bearer ") + kServeToken}};
  std::string failure_;
};

}  // namespace corvanite::bench
