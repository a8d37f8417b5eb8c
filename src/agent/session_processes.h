// The processes of an agent's session, told apart from every other process after
// the program that started them is gone (killed, or crashed), so that a later start
// can end what it left running. The launch notes the session's leader before the
// leader runs anything: its pid, its start time and the machine's boot, so that a
// process that took the pid since, or one of another boot, is never taken for it.
// A process is the session's when it is that leader, or of its session or process
// group (none of its pid can be taken by another process while such a process
// lives), or a child of one that is, or of a session or group one that is leads (what
// left the session, the sandbox's own included); followed through /proc again while
// they are ended, so that what they start meanwhile goes too. Not reached: a process
// that left the session and whose parent had ended before the sweep looked (what
// runs inside the sandbox goes all the same: it ends with the sandbox's first
// process, which stays in the session). Safe from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace corvanite {

struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t start_time = 0;  // in clock ticks after the boot, as /proc gives it
  std::string boot_id;
  bool operator==(const ProcessIdentity&) const = default;
};

// The identity of the running process `pid`; Io error when there is none.
Result<ProcessIdentity> process_identity(pid_t pid);

// Writes `leader` to `record_file`, whole or not at all.
Result<void> note_session_leader(const std::filesystem::path& record_file, const ProcessIdentity& leader);

// The leader noted in `record_file`; none when there is no such record or it does
// not read as one.
std::optional<ProcessIdentity> noted_session_leader(const std::filesystem::path& record_file);

// Ends every process that is still of the sessions of `leaders` (never this process
// or one it descends from): SIGTERM, then, to what is left after kTermGrace,
// SIGKILL; returns once they are gone, or kKillWait after that at most. A leader of
// another boot, or whose pid another process now holds, has nothing left.
inline constexpr std::chrono::milliseconds kTermGrace{2000};
inline constexpr std::chrono::milliseconds kKillWait{2000};
void end_session_processes(const std::vector<ProcessIdentity>& leaders);

}  // namespace corvanite
