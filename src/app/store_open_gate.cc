#include "app/store_open_gate.h"

#include <optional>
#include <utility>

namespace corvanite {

bool StoreOpenGate::hold_if_opening(const std::string& project, const std::function<Call()>& make_call) {
  return held_.with([&](auto& held) {
    const auto found = held.find(project);
    if (found == held.end()) return false;
    found->second.push_back(make_call());
    return true;
  });
}

void StoreOpenGate::begin_opening(const std::string& project, Call first) {
  held_.with([&](auto& held) { held[project].push_back(std::move(first)); });
}

void StoreOpenGate::release(const std::string& project) {
  for (;;) {
    // The project stays present until its last held call is taken, so that a call
    // dispatched meanwhile queues behind the ones held before it.
    std::optional<Call> next = held_.with([&](auto& held) -> std::optional<Call> {
      const auto found = held.find(project);
      if (found == held.end()) return std::nullopt;
      if (found->second.empty()) {
        held.erase(found);
        return std::nullopt;
      }
      Call call = std::move(found->second.front());
      found->second.pop_front();
      return call;
    });
    if (!next) return;
    (*next)();
  }
}

}  // namespace corvanite
