// Serves an httplib server on a loopback port that the system picks, on a thread of
// its own, from construction until destruction. The server's routes are set before;
// the owner declares this after everything the routes use, so that serving ends
// first. Made and destroyed on one thread.
#pragma once

#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace corvanite::testing {

class LoopbackServing {
 public:
  // Returns once the server accepts connections.
  explicit LoopbackServing(httplib::Server& server);
  // Stops the server and waits for its thread.
  ~LoopbackServing();
  LoopbackServing(const LoopbackServing&) = delete;
  LoopbackServing& operator=(const LoopbackServing&) = delete;

  // "http://127.0.0.1:<port>", without a trailing "/".
  std::string origin() const;

 private:
  httplib::Server& server_;
  int port_;
  std::thread thread_;
};

}  // namespace corvanite::testing
