/*
 * Creates a uniquely named folder for a test and removes it with its content, next to helpers that
 * write, read and list files. The constructor and write_file throw on failure, so a broken setup
 * shows at once, while the destructor ignores errors because it must not throw.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvanite::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would be created directly under "/".
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/corvanite-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The canonical form, so that paths compare equal to what programs report.
  path_ = fs::canonical(pattern);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Tests may leave folders without write permission behind.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

fs::path TempFolder::make_folder(std::string_view name) const {
  // The name must be relative, as an absolute one would replace path_ here. "a/b" creates both
  // levels.
  fs::path folder = path_ / name;
  fs::create_directories(folder);
  return folder;
}

void write_file(const fs::path& file, std::string_view content) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // is_regular_file follows links, so the second test is what leaves out links to files. The
    // file sub/a.txt gets the key "sub/a.txt", and empty folders leave no entry.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      contents[std::filesystem::relative(entry.path(), folder).string()] = read_file(entry.path());
    }
  }
  return contents;
}

}  // namespace corvanite::testing
