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

  // The arguments of every run so far, in order.
  std::vector<std::vector<std::string>> runs() const;

 private:
  std::filesystem::path answers_;
};

}  // namespace corvanite::testing
