// Waiting in tests for something another thread or process brings about.
#pragma once

#include <chrono>
#include <functional>

namespace corvanite::testing {

// Polls done() every few milliseconds until it holds or `timeout` passes; whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace corvanite::testing
