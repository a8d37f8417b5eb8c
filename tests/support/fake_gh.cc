/*
 * Scripts the fake program and reads back its traces through files in the gh-fake folder, with
 * each file named after its run. The .hold marker exists from hold() until let_go(), while
 * .waiting and .went-on are only looked for here.
 */
#include "support/fake_gh.h"

#include <algorithm>
#include <chrono>

#include "support/eventually.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite::testing {

namespace fs = std::filesystem;

FakeGh::FakeGh(const fs::path& bin_dir) : answers_(bin_dir / "gh-fake") {
  install_fake_program(bin_dir, "gh");
  // Created up front because runs() lists this folder, and listing a missing one throws.
  fs::create_directories(answers_ / "runs");
}

void FakeGh::answer(std::string_view run, std::string_view output, std::string_view error_output,
                    int exit_code) const {
  const std::string name(run);
  write_file(answers_ / (name + ".out"), output);
  write_file(answers_ / (name + ".err"), error_output);
  write_file(answers_ / (name + ".exit"), std::to_string(exit_code));
}

void FakeGh::hold(std::string_view run) const { write_file(answers_ / (std::string(run) + ".hold"), ""); }

bool FakeGh::wait_until_waiting(std::string_view run) const {
  const fs::path waiting = answers_ / (std::string(run) + ".waiting");
  return eventually([&] { return fs::exists(waiting); }, std::chrono::seconds(10));
}

bool FakeGh::went_on(std::string_view run) const { return fs::exists(answers_ / (std::string(run) + ".went-on")); }

void FakeGh::let_go(std::string_view run) const { fs::remove(answers_ / (std::string(run) + ".hold")); }

std::vector<std::vector<std::string>> FakeGh::runs() const {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(answers_ / "runs")) files.push_back(entry.path());
  // Directory order is unspecified, so the order of the runs rests on their file names sorting
  // that way.
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> runs;
  for (const fs::path& file : files) {
    const std::string content = read_file(file);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Every argument ends in a NUL, which keeps empty ones and those with spaces or line breaks
    // intact: "a", NUL, NUL, "b", NUL gives "a", "", "b".
    for (std::size_t nul = content.find('\0'); nul != std::string::npos; nul = content.find('\0', start)) {
      arguments.push_back(content.substr(start, nul - start));
      start = nul + 1;
    }
    runs.push_back(std::move(arguments));
  }
  return runs;
}

}  // namespace corvanite::testing
