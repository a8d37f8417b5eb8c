#include "agent/session_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "util/file_io.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the processes are looked at again while they are ended.
constexpr std::chrono::milliseconds kLookAgain{50};

// A process as /proc/<pid>/stat gives it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  std::uint64_t start_time = 0;
  bool ended = false;  // a zombie: it runs no more, and still holds its ids
};

// The stat line of `pid`: a thread's too, when `pid` names one. A line is far shorter
// than the buffer.
std::optional<ProcessEntry> read_process(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  std::array<char, 4096> buffer;
  ssize_t got;
  while ((got = ::read(file.fd, buffer.data(), buffer.size())) < 0 && errno == EINTR) {}
  if (got <= 0) return std::nullopt;
  const std::string_view line(buffer.data(), static_cast<std::size_t>(got));
  // "pid (name) state ppid pgrp session tty_nr ...": the name may hold anything, so
  // the fields are read after its last parenthesis.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::istringstream fields{std::string(line.substr(name_end + 1))};
  std::string state;
  ProcessEntry entry{.pid = pid};
  fields >> state >> entry.parent >> entry.group >> entry.session;
  // The start time is field 22; fields 7 to 21 lie between.
  std::string skipped;
  for (int field = 7; field <= 21; ++field) fields >> skipped;
  fields >> entry.start_time;
  if (!fields || state.empty()) return std::nullopt;
  entry.ended = state == "Z" || state == "X";
  return entry;
}

std::optional<std::string> current_boot_id() {
  auto text = read_whole_file("/proc/sys/kernel/random/boot_id");
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  if (text->empty()) return std::nullopt;
  return *text;
}

std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    pid_t pid = 0;
    const auto [rest, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed != std::errc() || rest != name.data() + name.size() || pid <= 0) continue;
    if (auto process = read_process(pid)) table.push_back(*process);  // gone meanwhile: left out
  }
  return table;
}

// This process and those it descends from, which are never ended.
std::set<pid_t> this_process_and_ancestors(const std::vector<ProcessEntry>& table) {
  std::set<pid_t> lineage;
  for (pid_t pid = ::getpid(); pid > 0 && lineage.insert(pid).second;) {
    const auto entry = std::ranges::find(table, pid, &ProcessEntry::pid);
    pid = entry == table.end() ? 0 : entry->parent;
  }
  return lineage;
}

// The ids of the sessions and process groups taken as the sessions' own, each with
// the start time of the process that made it (a process of one started no earlier).
using LeadIds = std::map<pid_t, std::uint64_t>;

// The running processes of the sessions (pid and start time) as `table` has them: of
// a session or group in `leads`, one found before (by pid and start time), or a
// child of one. `leads` loses what is no longer anyone's (an id nobody holds may be
// taken from then on) or is the pid of another process now, and gains the sessions
// and groups that the processes found lead.
std::map<pid_t, std::uint64_t> session_members(const std::vector<ProcessEntry>& table, LeadIds& leads,
                                               const std::map<pid_t, std::uint64_t>& found,
                                               const std::set<pid_t>& spared) {
  std::erase_if(leads, [&](const auto& lead) {
    const auto& [id, start_time] = lead;
    const bool held = std::ranges::any_of(table, [&](const ProcessEntry& entry) {
      return entry.session == id || entry.group == id;
    });
    const auto holder = std::ranges::find(table, id, &ProcessEntry::pid);
    return !held || (holder != table.end() && holder->start_time != start_time);
  });
  const auto led_by_ours = [&](pid_t id, std::uint64_t start_time) {
    const auto lead = leads.find(id);
    return lead != leads.end() && start_time >= lead->second;
  };
  std::map<pid_t, std::uint64_t> members;
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessEntry& entry : table) {
      if (entry.ended || spared.contains(entry.pid) || members.contains(entry.pid)) continue;
      const auto before = found.find(entry.pid);
      const bool ours = (before != found.end() && before->second == entry.start_time) ||
                        led_by_ours(entry.session, entry.start_time) || led_by_ours(entry.group, entry.start_time) ||
                        members.contains(entry.parent);
      if (!ours) continue;
      members.emplace(entry.pid, entry.start_time);
      if (entry.session == entry.pid || entry.group == entry.pid) leads.try_emplace(entry.pid, entry.start_time);
      grew = true;
    }
  }
  return members;
}

// A process being ended, held by a descriptor of its own (a pidfd): a signal sent
// through it reaches that process or none, never one that took its pid since.
struct Target {
  UniqueFd handle;
  std::uint64_t start_time = 0;
  int signal_sent = 0;
};

// A handle on `pid`, when it is still the process that started at `start_time`.
std::optional<Target> take_hold(pid_t pid, std::uint64_t start_time) {
  UniqueFd handle{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  if (handle.fd < 0) return std::nullopt;
  const auto now = read_process(pid);  // checked after the handle is had, so it is the handle's process
  if (!now || now->start_time != start_time) return std::nullopt;
  return Target{std::move(handle), start_time};
}

bool has_ended(const Target& target) {
  pollfd entry{.fd = target.handle.fd, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, 0) != 0;  // an error too: nothing more can be done with it
}

// Waits until one of the targets ends, or `time` passes.
void wait_for_an_end(const std::map<pid_t, Target>& targets, std::chrono::milliseconds time) {
  std::vector<pollfd> entries;
  for (const auto& [pid, target] : targets) entries.push_back({.fd = target.handle.fd, .events = POLLIN, .revents = 0});
  while (::poll(entries.data(), entries.size(), static_cast<int>(time.count())) < 0 && errno == EINTR) {}
}

}  // namespace

Result<ProcessIdentity> process_identity(pid_t pid) {
  const auto process = read_process(pid);
  if (!process || process->ended) return std::unexpected(Error::io("no running process " + std::to_string(pid)));
  const auto boot = current_boot_id();
  if (!boot) return std::unexpected(Error::io("the boot of this machine cannot be told from /proc"));
  return ProcessIdentity{pid, process->start_time, *boot};
}

Result<void> note_session_leader(const fs::path& record_file, const ProcessIdentity& leader) {
  const nlohmann::json record = {{"pid", leader.pid}, {"startTime", leader.start_time}, {"bootId", leader.boot_id}};
  return write_file_atomically(record_file, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<ProcessIdentity> noted_session_leader(const fs::path& record_file) {
  const auto text = read_whole_file(record_file);
  if (!text) return std::nullopt;
  const nlohmann::json record = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return std::nullopt;
  const nlohmann::json pid = record.value("pid", nlohmann::json());
  const nlohmann::json start_time = record.value("startTime", nlohmann::json());
  const nlohmann::json boot_id = record.value("bootId", nlohmann::json());
  if (!pid.is_number_unsigned() || pid.get<std::uint64_t>() == 0 ||
      pid.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()) ||
      !start_time.is_number_unsigned() || !boot_id.is_string()) {
    return std::nullopt;
  }
  return ProcessIdentity{static_cast<pid_t>(pid.get<std::uint64_t>()), start_time.get<std::uint64_t>(),
                         boot_id.get<std::string>()};
}

void end_session_processes(const std::vector<ProcessIdentity>& leaders) {
  const auto boot = current_boot_id();
  if (!boot) return;
  LeadIds leads;
  for (const ProcessIdentity& leader : leaders) {
    if (leader.boot_id == *boot) leads.try_emplace(leader.pid, leader.start_time);
  }
  std::map<pid_t, Target> targets;
  int signal = SIGTERM;
  const auto started = Clock::now();
  while (!leads.empty() || !targets.empty()) {
    const std::vector<ProcessEntry> table = process_table();
    std::erase_if(targets, [](const auto& target) { return has_ended(target.second); });
    std::map<pid_t, std::uint64_t> found;
    for (const auto& [pid, target] : targets) found.emplace(pid, target.start_time);
    for (const auto& [pid, start_time] : session_members(table, leads, found, this_process_and_ancestors(table))) {
      auto target = targets.find(pid);
      if (target == targets.end()) {
        auto held = take_hold(pid, start_time);
        if (!held) continue;  // it ended meanwhile
        target = targets.emplace(pid, std::move(*held)).first;
      }
      if (target->second.signal_sent != signal) {
        ::syscall(SYS_pidfd_send_signal, target->second.handle.fd, signal, nullptr, 0);
        target->second.signal_sent = signal;
      }
    }
    if (targets.empty()) return;
    const auto elapsed = Clock::now() - started;
    if (elapsed >= kTermGrace + kKillWait) return;
    if (elapsed >= kTermGrace) signal = SIGKILL;
    wait_for_an_end(targets, kLookAgain);
  }
}

}  // namespace corvanite
