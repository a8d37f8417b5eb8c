// How a second start on a data folder reaches the program already running on it: the
// holder of the data folder's lock listens on the socket `corvanite.sock` in that
// folder (private to the user, like the folder; a peer of another user is refused),
// and answers what it is: a window, which it brings to the front when asked, or a
// browser host with its address (never its access token). One line each way, each
// bounded in size and time. The listener answers from a thread of its own; ask and
// the listener's members are safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/file_io.h"

namespace corvanite {

struct InstanceRequest {
  bool present = false;    // a second window: bring the running window to the front
  std::string startup_id;  // the launcher's startup notification id, passed on to the window
};

struct InstanceReply {
  enum class Kind {
    kNotReady,     // starting, or ending: no host to describe yet (or any more)
    kWindow,       // the desktop window
    kBrowserHost,  // the browser host at `address`
  };
  Kind kind = Kind::kNotReady;
  bool presented = false;  // the window was asked to come to the front
  std::string address;     // the browser host's page, http://127.0.0.1:PORT/ without the token
};

// What the running host answers; called on the listener's thread.
using InstanceAnswer = std::function<InstanceReply(const InstanceRequest&)>;

class InstanceListener {
 public:
  // Listens in `folder`, the data folder whose lock the caller holds: only the holder
  // may, since what is at the socket's name (the socket a dead holder left) is
  // replaced. Until a host sets its answer, and after it clears it, the listener
  // answers kNotReady.
  static std::expected<std::unique_ptr<InstanceListener>, std::string> listen(const std::filesystem::path& folder);
  ~InstanceListener();

  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Sets (or, with none, clears) the answer. Returns once no earlier answer runs, so
  // that what the old one uses can go.
  void answer_with(InstanceAnswer answer);

 private:
  InstanceListener(UniqueFd socket, UniqueFd stop_read, UniqueFd stop_write);
  void serve();
  void answer_one(int connection);

  UniqueFd socket_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;  // written once, to end serve()
  std::mutex answer_mutex_;
  InstanceAnswer answer_;  // guarded by answer_mutex_, held while it runs
  std::thread thread_;
};

// Asks the program listening in `folder`; the error says why no answer came (none
// listens, it answered nothing in time, or what it answered is not understood).
std::expected<InstanceReply, std::string> ask_running_instance(const std::filesystem::path& folder,
                                                               const InstanceRequest& request);

// The name of the socket in the data folder.
inline constexpr const char* kInstanceSocketFile = "corvanite.sock";

}  // namespace corvanite
