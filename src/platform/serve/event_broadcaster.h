// Fans the page's events out to every open event stream of the browser host. Each
// stream has a queue of its own, so a slow reader never holds up the others; one
// that falls too far behind is dropped (the page reopens its stream).
// Every member is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvanite {

// One event as a Server-Sent-Events frame: "event: <name>", "data: <json>", blank line.
std::string sse_frame(std::string_view name, const nlohmann::json& payload);

class EventStream {
 public:
  struct Next {
    std::optional<std::string> frame;  // empty on time-out
    bool closed = false;               // the stream has ended; stop reading
  };

  // The next frame, waiting at most timeout for one.
  Next next(std::chrono::milliseconds timeout);

 private:
  friend class EventBroadcaster;
  void push(const std::string& frame, std::size_t max_queued_bytes);
  void close();

  std::mutex mutex_;
  std::condition_variable ready_;      // signalled on push and close
  std::deque<std::string> frames_;     // guarded by mutex_
  std::size_t queued_bytes_ = 0;       // guarded by mutex_
  bool closed_ = false;                // guarded by mutex_
};

class EventBroadcaster {
 public:
  explicit EventBroadcaster(std::size_t max_queued_bytes = 16 * 1024 * 1024);

  // A new stream that receives every frame published from now on. After close()
  // the stream comes back already closed.
  std::shared_ptr<EventStream> open();
  void remove(const std::shared_ptr<EventStream>& stream);

  void publish(const std::string& frame);

  // Ends every stream, now and later.
  void close();

  std::size_t stream_count() const;

 private:
  const std::size_t max_queued_bytes_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<EventStream>> streams_;  // guarded by mutex_
  bool closed_ = false;                                 // guarded by mutex_
};

}  // namespace corvanite
