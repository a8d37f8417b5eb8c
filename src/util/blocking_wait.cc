/*
 * Reports a wait's start and end to the handler its thread had at construction.
 */
#include "util/blocking_wait.h"

namespace corvanite {
namespace {

thread_local BlockingWaitHandler* thread_handler = nullptr;

}  // namespace

void set_thread_blocking_wait_handler(BlockingWaitHandler* handler) { thread_handler = handler; }

// Keeping the pointer pairs both calls on one handler even if the thread's handler changes
// meanwhile.
BlockingWait::BlockingWait() : handler_(thread_handler) {
  if (handler_ != nullptr) handler_->wait_begins();
}

BlockingWait::~BlockingWait() {
  if (handler_ != nullptr) handler_->wait_ends();
}

}  // namespace corvanite
