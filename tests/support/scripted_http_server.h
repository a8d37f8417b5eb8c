// An HTTP server on loopback for peers whose replies are all a test needs to choose:
// every request, whatever its method and path, is answered with the status and body
// set last. It stops when the object goes away. Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/loopback_serving.h"

namespace httplib {
class Server;
}

namespace corvanite::testing {

class ScriptedHttpServer {
 public:
  ScriptedHttpServer();
  ~ScriptedHttpServer();

  // "http://127.0.0.1:<port>", without a trailing "/".
  std::string url() const;
  // Answers every later request; until then every request gets 500.
  void answer(int status, std::string body);

 private:
  std::unique_ptr<httplib::Server> server_;
  mutable std::mutex mutex_;  // guards status_ and body_
  int status_ = 500;
  std::string body_ = "no answer scripted";
  std::optional<LoopbackServing> serving_;  // last: it stops before the members its routes use
};

}  // namespace corvanite::testing
