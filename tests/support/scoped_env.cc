/*
 * Saves a variable's current value before each change and undoes the changes backwards: with X=a,
 * set to b and then unset, the destructor restores b and then a.
 */
#include "support/scoped_env.h"

#include <cstdlib>
#include <ranges>

namespace corvanite::testing {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_ | std::views::reverse) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Null means the variable was not set, which is kept apart from an empty value.
  const char* current = std::getenv(name.c_str());
  saved_.emplace_back(name, current ? std::optional<std::string>(current) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  setenv(name.c_str(), value.c_str(), 1);
  return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
  remember(name);
  unsetenv(name.c_str());
  return *this;
}

}  // namespace corvanite::testing
