#include "support/test_environment.h"

#include <cstdlib>
#include <string>

namespace corvanite::testing {

namespace fs = std::filesystem;

TestEnvironment::TestEnvironment() {
  for (const char* name : {"home", "config", "tmp", "bin"}) folder_.make_folder(name);
  write_file(home() / ".gitconfig",
             "[user]\n"
             "\tname = Corvanite Test\n"
             "\temail = test@corvanite.invalid\n"
             "[init]\n"
             "\tdefaultBranch = main\n");
  const char* path = std::getenv("PATH");
  env_.set("HOME", home().string())
      .set("XDG_CONFIG_HOME", config_home().string())
      .set("CORVANITE_DATA_DIR", data_dir().string())
      .set("TMPDIR", (root() / "tmp").string())
      .set("SHELL", install_fake_program(bin_dir(), "login_shell").string())
      .set("PATH", bin_dir().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"))
      .set("GIT_CONFIG_NOSYSTEM", "1")
      .unset("GIT_DIR")
      .unset("GIT_WORK_TREE");
}

fs::path install_fake_program(const fs::path& folder, std::string_view fake,
                              std::string_view as_name) {
  const fs::path source = fs::path(CORVANITE_SOURCE_DIR) / "tests" / "support" / "fake_programs" / fake;
  const fs::path target = folder / (as_name.empty() ? fake : as_name);
  fs::create_directories(folder);
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return target;
}

}  // namespace corvanite::testing
