/*
 * Builds a flat list of events, task after task: creation, a state change, a description, then the
 * comments. The texts depend only on the task and comment indexes and so repeat between calls,
 * while the task, comment and event ids are new each time.
 */
#include "realistic_tasks.h"

#include "util/uuid.h"

namespace corvanite::bench {
namespace {

// With the three leading payloads this makes the 9 of kRealisticEventsPerTask, which sizes the
// reserve; change them together.
constexpr int kComments = 6;
constexpr std::size_t kDescriptionChars = 1'500;
constexpr std::size_t kCommentChars = 1'200;

// Prose of a few words in many orders, as the page's benchmarks write it.
std::string prose(std::size_t length, int seed) {
  static const char* const kWords[] = {"the",   "sync",    "status", "header", "review", "merge",  "branch",
                                       "agent", "session", "cache",  "replay", "board",  "column", "token",
                                       "retry", "folder",  "commit", "render", "layout", "window"};
  constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  std::string text;
  // Steps of 7 through 20 words reach each word before repeating: seed 0 starts "the. agent retry
  // sync". A negative seed would index outside the array.
  for (int word = seed; text.size() < length; word += 7) {
    text += kWords[word % kWordCount];
    text += word % 11 == 0 ? ". " : " ";
  }
  text.resize(length);
  return text;
}

}  // namespace

std::vector<Event> realistic_task_events(int tasks, const std::string& replica_id) {
  std::vector<Event> events;
  events.reserve(static_cast<std::size_t>(tasks) * kRealisticEventsPerTask);
  std::int64_t wall = 1'700'000'000'000;
  for (int task = 0; task < tasks; ++task) {
    const std::string task_id = new_uuid();
    std::vector<EventPayload> payloads = {TaskCreated{task + 1, "Show the sync status, take " + std::to_string(task),
                                                      std::nullopt},
                                          StateChanged{TaskState::Todo, std::nullopt},
                                          DescriptionChanged{prose(kDescriptionChars, task)}};
    for (int comment = 0; comment < kComments; ++comment) {
      payloads.push_back(CommentAdded{new_uuid(), prose(kCommentChars, task * kComments + comment), std::nullopt});
    }
    // The sequence restarts at 1 for each task but wall runs on, so no two events share a time and
    // the clock's counter can stay 0.
    for (std::size_t step = 0; step < payloads.size(); ++step, ++wall) {
      events.push_back(Event{new_uuid(), task_id, static_cast<std::int64_t>(step) + 1, Hlc{wall, 0}, replica_id,
                             Actor::user(), wall, std::move(payloads[step])});
    }
  }
  return events;
}

}  // namespace corvanite::bench
