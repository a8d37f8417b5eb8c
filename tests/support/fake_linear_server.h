// The fake Linear GraphQL endpoint of the tests: an HTTP server on loopback that hands
// every POST to the test's responder and records what it received. Start it before
// the code under test runs; it stops when the object goes away.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_serving.h"

namespace httplib {
class Server;
}

namespace corvanite::testing {

class FakeLinearServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };
  struct Received {
    std::string authorization;
    std::string content_type;
    std::string body;  // as sent
    nlohmann::json json;  // the same, parsed (null when it is not JSON)
  };
  using Responder = std::function<Answer(const nlohmann::json& request)>;

  FakeLinearServer();
  ~FakeLinearServer();

  // The address to point the client at.
  std::string url() const;
  // Answers every later request; the default answers 500.
  void respond(Responder responder);
  std::vector<Received> received() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  mutable std::mutex mutex_;  // guards responder_ and received_
  Responder responder_;
  std::vector<Received> received_;
  std::optional<LoopbackServing> serving_;  // last: it stops before the members its routes use
};

}  // namespace corvanite::testing
