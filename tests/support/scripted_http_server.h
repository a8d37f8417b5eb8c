// An HTTP server on loopback for peers whose replies are all a test needs to choose:
// every request, whatever its method and path, is answered with the status and body
// set last. It stops when the object goes away. Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;  // guards status_ and body_
  int status_ = 500;
  std::string body_ = "no answer scripted";
};

}  // namespace corvanite::testing
