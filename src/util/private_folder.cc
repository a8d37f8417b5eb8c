/*
 * Opens the folder once and does the owner check and the mode change through that descriptor, so
 * renaming something else into its place midway cannot redirect either step.
 */
#include "util/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "util/file_io.h"
#include "util/utf8.h"

namespace corvanite {

Result<void> make_folder_private(const std::filesystem::path& folder) {
  const auto refused = [&](const std::string& why) {
    return std::unexpected(Error::io("cannot use the private folder " + sanitize_utf8(folder.string()) + ": " + why));
  };
  // Opened without following a link, so that what is checked is what is changed.
  UniqueFd opened{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (opened.fd < 0) {
    // With these flags a link or a plain file fails with one of these two codes.
    if (errno == ELOOP || errno == ENOTDIR) return refused("a link or a file holds its name");
    return refused(std::system_category().message(errno));
  }
  struct stat status {};
  if (::fstat(opened.fd, &status) != 0) return refused(std::system_category().message(errno));
  // Must come before fchmod, which would succeed on another user's folder when running as root.
  if (status.st_uid != ::geteuid()) return refused("it belongs to another user");
  if (::fchmod(opened.fd, 0700) != 0) return refused(std::system_category().message(errno));
  return {};
}

}  // namespace corvanite
