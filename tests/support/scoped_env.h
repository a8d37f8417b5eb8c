// Sets or removes environment variables of the test process for one scope and
// puts the earlier values back afterwards. Not for use while other threads read
// the environment.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanite::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  ScopedEnv& set(const std::string& name, const std::string& value);
  ScopedEnv& unset(const std::string& name);

 private:
  void remember(const std::string& name);
  // Earliest value first, so that restoring in reverse order ends with it.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace corvanite::testing
