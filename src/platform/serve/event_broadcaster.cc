#include "platform/serve/event_broadcaster.h"

#include "model/json_text.h"

#include <algorithm>

namespace corvanite {

std::string sse_frame(std::string_view name, const nlohmann::json& payload) {
  // A compact dump has no line ends (they are escaped inside strings), so the
  // payload is one data line; bad UTF-8 is replaced rather than thrown on.
  std::string frame = "event: ";
  frame += name;
  frame += "\ndata: ";
  frame += dump_json(payload);
  frame += "\n\n";
  return frame;
}

EventStream::Next EventStream::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return closed_ || !frames_.empty(); });
  if (!frames_.empty()) {
    Next next{std::move(frames_.front()), false};
    frames_.pop_front();
    queued_bytes_ -= next.frame->size();
    return next;
  }
  return Next{std::nullopt, closed_};
}

void EventStream::push(const std::string& frame, std::size_t max_queued_bytes) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (queued_bytes_ + frame.size() > max_queued_bytes) {
      // Too far behind: end this stream rather than let it grow without bound.
      closed_ = true;
      frames_.clear();
      queued_bytes_ = 0;
    } else {
      frames_.push_back(frame);
      queued_bytes_ += frame.size();
    }
  }
  ready_.notify_all();
}

void EventStream::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

EventBroadcaster::EventBroadcaster(std::size_t max_queued_bytes) : max_queued_bytes_(max_queued_bytes) {}

std::shared_ptr<EventStream> EventBroadcaster::open() {
  auto stream = std::make_shared<EventStream>();
  std::lock_guard lock(mutex_);
  if (closed_) {
    stream->close();
  } else {
    streams_.push_back(stream);
  }
  return stream;
}

void EventBroadcaster::remove(const std::shared_ptr<EventStream>& stream) {
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

void EventBroadcaster::publish(const std::string& frame) {
  std::vector<std::shared_ptr<EventStream>> streams;
  {
    std::lock_guard lock(mutex_);
    streams = streams_;
  }
  // Each stream's own lock is taken after ours is released: never both at once.
  for (const auto& stream : streams) stream->push(frame, max_queued_bytes_);
}

void EventBroadcaster::close() {
  std::vector<std::shared_ptr<EventStream>> streams;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    streams.swap(streams_);
  }
  for (const auto& stream : streams) stream->close();
}

std::size_t EventBroadcaster::stream_count() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

}  // namespace corvanite
