// Command calls of the browser host that wait on an HTTP thread for their reply.
// The reply comes from the main thread or a worker; at shutdown every call still
// waiting is answered with an error, so no HTTP thread waits forever.
// Every member is safe from any thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace corvanite {

class PendingCall {
 public:
  struct Result {
    bool ok = false;
    std::string json;  // the reply's JSON text
  };

  // The first settlement wins; later ones are ignored.
  void settle(bool ok, std::string json);
  // Waits for the settlement and hands its result over (the reply is moved, not
  // copied), so it is called once.
  Result wait();

 private:
  std::mutex mutex_;
  std::condition_variable settled_;  // signalled by the first settle
  bool done_ = false;                // guarded by mutex_
  Result result_;                    // guarded by mutex_
};

class PendingCalls {
 public:
  // A new waiting call, or nothing once fail_all has run.
  std::shared_ptr<PendingCall> add();
  void remove(const std::shared_ptr<PendingCall>& call);
  // Answers every waiting call, and every later add, with this error message.
  void fail_all(const std::string& error);

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<PendingCall>> calls_;  // guarded by mutex_
  bool closed_ = false;                           // guarded by mutex_
};

}  // namespace corvanite
