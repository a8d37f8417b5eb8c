/*
 * Hands a call's result from the thread that settles it to the thread that waits, under the call's
 * own mutex. The set of waiting calls has a second mutex, released before a call is settled.
 */
#include "platform/serve/pending_calls.h"

#include <utility>

#include "model/json_text.h"

namespace corvanite {

void PendingCall::settle(bool ok, std::string json) {
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    result_ = Result{ok, std::move(json)};
  }
  settled_.notify_all();
}

PendingCall::Result PendingCall::wait() {
  std::unique_lock lock(mutex_);
  // A settle that came before this wait is not missed, since done_ is tested before sleeping.
  settled_.wait(lock, [&] { return done_; });
  return std::move(result_);
}

std::shared_ptr<PendingCall> PendingCalls::add() {
  std::lock_guard lock(mutex_);
  if (closed_) return nullptr;
  auto call = std::make_shared<PendingCall>();
  calls_.insert(call);
  return call;
}

void PendingCalls::remove(const std::shared_ptr<PendingCall>& call) {
  std::lock_guard lock(mutex_);
  calls_.erase(call);
}

void PendingCalls::fail_all(const std::string& error) {
  std::set<std::shared_ptr<PendingCall>> waiting;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiting.swap(calls_);
  }
  const std::string json = dump_json(error);
  for (const auto& call : waiting) call->settle(false, json);
}

}  // namespace corvanite
