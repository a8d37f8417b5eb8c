/*
 * Stores one empty blob and feeds a line per file, all naming that blob, to a single git
 * update-index, so a large count still takes only two git commands.
 */
#include "support/git_index_fixture.h"

#include <cstdio>
#include <stdexcept>

#include "platform/process.h"
#include "support/git_fixture.h"

namespace corvanite::testing {

void add_index_entries(const std::filesystem::path& repository, const std::string& prefix, int count) {
  const std::string blob = git(repository, {"hash-object", "-w", "/dev/null"});
  std::string entries;
  for (int i = 0; i < count; ++i) {
    char number[16];
    // Zero padding keeps sorted names in numeric order up to 99999: 7 becomes 00007.
    std::snprintf(number, sizeof number, "%05d", i);
    entries += "100644 " + blob + "\t" + prefix + number + "\n";
  }
  auto outcome = run_process({.program = "git",
                              .arguments = {"-C", repository.string(), "update-index", "--index-info"},
                              .input = entries});
  if (!outcome || !outcome->succeeded()) throw std::runtime_error("git update-index --index-info failed");
}

}  // namespace corvanite::testing
