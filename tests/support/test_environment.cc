/*
 * Gives a test its own home, configuration and PATH by filling a temporary folder and pointing
 * environment variables into it. The constructor keeps the PATH it found in machine_path_, and
 * hide_machine_program rebuilds PATH from that copy. install_fake_program supplies scripts for the
 * folder that PATH lists first.
 */
#include "support/test_environment.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "util/text.h"

namespace corvanite::testing {

namespace fs = std::filesystem;

TestEnvironment::TestEnvironment() {
  // The data folder is left out, so a test can tell whether the program created anything there.
  for (const char* name : {"home", "config", "tmp", "bin"}) folder_.make_folder(name);
  write_file(home() / ".gitconfig",
             "[user]\n"
             "\tname = Corvanite Test\n"
             "\temail = test@corvanite.invalid\n"
             "[init]\n"
             "\tdefaultBranch = main\n");
  // Must be read before PATH is set below; otherwise bin_dir() would count as one of the machine's
  // folders.
  const char* path = std::getenv("PATH");
  machine_path_ = path != nullptr ? path : "/usr/bin:/bin";
  env_.set("HOME", home().string())
      .set("XDG_CONFIG_HOME", config_home().string())
      .set("CORVANITE_DATA_DIR", data_dir().string())
      .set("TMPDIR", (root() / "tmp").string())
      .set("SHELL", install_fake_program(bin_dir(), "login_shell").string())
      .set("PATH", bin_dir().string() + ":" + machine_path_)
      .set("CORVANITE_SYSTEM_BIN_DIR", "")
      .set("GIT_CONFIG_NOSYSTEM", "1")
      .unset("GIT_DIR")
      .unset("GIT_WORK_TREE");
}

void TestEnvironment::hide_machine_program(const std::string& name) {
  // Names add up over calls, so hiding a second program keeps the first one hidden.
  hidden_.insert(name);
  const fs::path copies = root() / "machine-path";
  // Numbering restarts at 0 below, so links from an earlier call have to go first.
  fs::remove_all(copies);
  std::string path = bin_dir().string();
  int copies_made = 0;
  for (const std::string_view entry : split_non_empty(machine_path_, ':')) {
    const fs::path folder(entry);
    std::error_code error;
    const bool holds_hidden = std::ranges::any_of(hidden_, [&](const std::string& hidden) {
      // With an error code, a folder that cannot be looked into counts as not holding the program
      // and stays on PATH as it is.
      return fs::exists(folder / hidden, error);
    });
    if (!holds_hidden) {
      path += ":" + folder.string();
      continue;
    }
    // Keeps the folder's place in the search order: if only /usr/bin of "/a:/usr/bin" holds the
    // program, PATH becomes bin_dir(), /a, machine-path/0.
    const fs::path copy = copies / std::to_string(copies_made++);
    fs::create_directories(copy);
    for (const fs::directory_entry& program : fs::directory_iterator(folder, error)) {
      const fs::path file_name = program.path().filename();
      if (!hidden_.contains(file_name.string())) fs::create_symlink(program.path(), copy / file_name, error);
    }
    path += ":" + copy.string();
  }
  env_.set("PATH", path);
}

fs::path install_fake_program(const fs::path& folder, std::string_view fake,
                              std::string_view as_name) {
  const fs::path source = fs::path(CORVANITE_SOURCE_DIR) / "tests" / "support" / "fake_programs" / fake;
  const fs::path target = folder / (as_name.empty() ? fake : as_name);
  fs::create_directories(folder);
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  // Replaces the copied mode, so the script can be run even if its source is not marked
  // executable.
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return target;
}

}  // namespace corvanite::testing
