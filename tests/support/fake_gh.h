// The fake `gh` of the tests: installed into a folder on PATH, it answers each kind
// of run from what the test scripted and records the arguments of every run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite::testing {

class FakeGh {
 public:
  // Installs the fake as `gh` in `bin_dir`.
  explicit FakeGh(const std::filesystem::path& bin_dir);

  // What runs named `run` ("issue-list", "issue-view-12", "pr-create") print and
  // how they exit.
  void answer(std::string_view run, std::string_view output, std::string_view error_output = {},
              int exit_code = 0) const;

  // Runs named `run` wait, from now until let_go, before they answer.
  void hold(std::string_view run) const;
  // Waits (at most ten seconds) until a held run named `run` waits.
  bool wait_until_waiting(std::string_view run) const;
  // Whether a held run named `run` has stopped waiting.
  bool went_on(std::string_view run) const;
  void let_go(std::string_view run) const;

  // The arguments of every run so far, in order.
  std::vector<std::vector<std::string>> runs() const;

 private:
  std::filesystem::path answers_;
};

}  // namespace corvanite::testing
