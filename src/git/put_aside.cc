#include "git/put_aside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <set>
#include <span>
#include <system_error>

#include <nlohmann/json.hpp>

#include "store/data_dir.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStoresFolder = ".corvanite-put-aside";
constexpr std::string_view kKeptFolder = "kept";    // the entries themselves
constexpr std::string_view kAboutFolder = "about";  // a note per entry, under the same name
constexpr std::string_view kAnnouncedFile = "announced";
constexpr std::size_t kAboutLimit = 64 * 1024;
constexpr std::size_t kAnnouncedLimit = 16 * 1024 * 1024;
// A file name holds at most 255 bytes, and the writer's temporary name more than its
// own: a longer path keeps its end and a hash of the whole.
constexpr std::size_t kNameLimit = 160;
// A history line names this many entries at most: it stays a line one reads.
constexpr std::size_t kNoteEntries = 50;

Result<fs::path> store_folder(std::string_view task_id) {
  if (!is_plain_path_component(task_id)) return std::unexpected(invalid_path_component(task_id));
  return CORVANITE_TRY(data_dir()) / "workspaces" / kStoresFolder / std::string(task_id);
}

// The path as one file name that says it: "/" as "%2F", with "%" and "~" (which
// numbers a second entry of one path) escaped too, and a leading "." (so that no
// entry's name begins with one, as a writer's unfinished file does).
std::string name_of(std::string_view path) {
  std::string name;
  for (const char c : path) {
    if (c == '.' && name.empty()) {
      name += "%2E";
    } else if (c == '/') {
      name += "%2F";
    } else if (c == '%') {
      name += "%25";
    } else if (c == '~') {
      name += "%7E";
    } else {
      name += c;
    }
  }
  if (name.size() <= kNameLimit) return name;
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016zx-", std::hash<std::string_view>{}(path));
  return hash + name.substr(name.size() - kNameLimit);
}

bool exists_at(int folder, const std::string& name) {
  struct stat status {};
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::unexpected<Error> io_error(std::string_view what, const fs::path& path, int error) {
  return std::unexpected(Error::io(std::string(what) + " " + sanitize_utf8(path.string()) + ": " + std::strerror(error)));
}

std::optional<PutAsideEntry> read_about(const fs::path& folder, const std::string& name) {
  const auto text = read_small_regular_file(folder / kAboutFolder / name, kAboutLimit);
  if (!text) return std::nullopt;
  const nlohmann::json about = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!about.is_object()) return std::nullopt;
  const auto text_of = [&](const char* key) {
    const auto value = about.find(key);
    return value != about.end() && value->is_string() ? value->get<std::string>() : std::string();
  };
  return PutAsideEntry{text_of("worktree"), text_of("path"), text_of("what"), folder / kKeptFolder / name};
}

std::set<std::string> announced_names(const fs::path& folder) {
  std::set<std::string> names;
  const auto text = read_small_regular_file(folder / kAnnouncedFile, kAnnouncedLimit);
  if (!text) return names;
  for (const std::string_view line : split_non_empty(*text, '\n')) names.emplace(line);
  return names;
}

}  // namespace

void PutAsidePass::add(PutAsidePass other) {
  std::ranges::move(other.moved, std::back_inserter(moved));
  std::ranges::move(other.failures, std::back_inserter(failures));
}

void PutAsidePass::record(Result<std::optional<PutAsideEntry>> taken) {
  if (!taken) {
    failures.push_back(taken.error().message());
  } else if (*taken) {
    moved.push_back(std::move(**taken));
  }
}

Result<PutAsideStore> PutAsideStore::open(std::string_view task_id) {
  const fs::path folder = CORVANITE_TRY(store_folder(task_id));
  CORVANITE_TRY(create_folders(folder / kKeptFolder));
  CORVANITE_TRY(create_folders(folder / kAboutFolder));
  UniqueFd kept{::open((folder / kKeptFolder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (kept.fd < 0) return io_error("cannot open", folder / kKeptFolder, errno);
  return PutAsideStore(folder, std::move(kept));
}

Result<std::optional<PutAsideEntry>> PutAsideStore::take(int folder, const std::string& name, PutAsideEntry entry) {
  const std::string base = name_of(entry.path);
  std::string stored = base;
  for (int copy = 2; exists_at(kept_.fd, stored) || fs::exists(fs::symlink_status(folder_ / kAboutFolder / stored)); ++copy) {
    stored = base + "~" + std::to_string(copy);
  }
  const nlohmann::json about = {{"worktree", entry.worktree}, {"path", entry.path}, {"what", entry.what}};
  const fs::path about_file = folder_ / kAboutFolder / stored;
  CORVANITE_TRY(write_file_atomically(about_file, about.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  // Never over something already there; a link is moved as the link it is.
  if (::renameat2(folder, name.c_str(), kept_.fd, stored.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    std::error_code ignored;
    fs::remove(about_file, ignored);
    if (error == ENOENT) return std::nullopt;
    return io_error("cannot put aside", entry.path, error);
  }
  entry.stored = folder_ / kKeptFolder / stored;
  return std::optional<PutAsideEntry>(std::move(entry));
}

namespace {

// The names of the task's entries, in order: those whose note says what they are
// (a note whose entry never moved, the move failed or was cut short, tells of nothing).
std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator about(folder / kAboutFolder, error), end; !error && about != end; about.increment(error)) {
    const std::string name = about->path().filename().string();
    // A writer's unfinished note begins with a dot; no entry's name does.
    std::error_code missing;
    if (!name.starts_with('.') && fs::exists(fs::symlink_status(folder / kKeptFolder / name, missing))) {
      names.push_back(name);
    }
  }
  std::ranges::sort(names);
  return names;
}

std::vector<PutAsideEntry> read_entries(const fs::path& folder, std::span<const std::string> names, std::size_t limit) {
  std::vector<PutAsideEntry> entries;
  for (const std::string& name : names.first(std::min(limit, names.size()))) {
    if (auto entry = read_about(folder, name)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace

std::vector<PutAsideEntry> put_aside_entries(std::string_view task_id, std::size_t limit, std::size_t* count) {
  const auto folder = store_folder(task_id);
  const std::vector<std::string> names = folder ? entry_names(*folder) : std::vector<std::string>{};
  if (count != nullptr) *count = names.size();
  return folder ? read_entries(*folder, names, limit) : std::vector<PutAsideEntry>{};
}

PutAsideNews unannounced_put_aside(std::string_view task_id) {
  PutAsideNews news;
  const auto folder = store_folder(task_id);
  if (!folder) return news;
  const std::set<std::string> announced = announced_names(*folder);
  for (std::string& name : entry_names(*folder)) {
    if (!announced.contains(name)) news.names.push_back(std::move(name));
  }
  news.first = read_entries(*folder, news.names, kNoteEntries);
  return news;
}

Result<void> note_put_aside_announced(std::string_view task_id, const std::vector<std::string>& names) {
  const fs::path folder = CORVANITE_TRY(store_folder(task_id));
  std::set<std::string> announced = announced_names(folder);
  announced.insert(names.begin(), names.end());
  std::string text;
  for (const std::string& name : announced) text += name + "\n";
  return write_file_atomically(folder / kAnnouncedFile, text);
}

void show_put_aside(std::string_view task_id, std::vector<RepoReview>& reviews) {
  if (reviews.empty()) return;
  std::size_t count = 0;
  // Read up to what the reviews can show; the rest is only counted.
  for (const PutAsideEntry& entry : put_aside_entries(task_id, kShownPutAside * reviews.size(), &count)) {
    auto review = std::ranges::find(reviews, entry.worktree, &RepoReview::repo);
    if (review == reviews.end()) review = reviews.begin();
    if (review->put_aside.size() < kShownPutAside) {
      review->put_aside.push_back({sanitize_utf8(entry.path), entry.what, sanitize_utf8(entry.stored.string())});
    }
    ++review->put_aside_count;
    --count;
  }
  reviews.front().put_aside_count += static_cast<std::int64_t>(count);
}

std::string put_aside_note(const PutAsideNews& news) {
  std::string note =
      "What the agent left in the task's worktrees for git to find was put aside, so that no git of yours runs "
      "it there; nothing of it is lost:";
  for (const PutAsideEntry& entry : news.first) {
    note += "\n- " + sanitize_utf8(entry.path) + ": " + entry.what + ", now at " + sanitize_utf8(entry.stored.string());
  }
  if (news.first.size() < news.names.size()) {
    note += "\n- and " + std::to_string(news.names.size() - news.first.size()) + " more, which the review lists";
  }
  return note;
}

}  // namespace corvanite
