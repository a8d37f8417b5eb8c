// Whether a task has room for what an event adds to it (content_bounds.h: a task's
// stored form holds at most kMaxTaskBytes), where the append's own exact check
// (event_append.h) comes too late: before a tool records the first of several events,
// and for the pulled events of an import, which stores a page's events before it
// folds them. And what a task's log, a task's sub-tasks and a project may take in
// (kMaxTaskLogEvents and kMaxTaskLogBytes, kMaxSubtasks, kMaxProjectTasks), counted in
// task_logs and task_state. Runs on the caller's connection and thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/event.h"
#include "model/task.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// The most an event can make its task's stored form grow, from the payload's JSON
// text: its texts at most three times over (the writer's escapes and replacement
// characters against the shortest form), and the id, author and time a comment gets.
std::size_t most_growth_of(std::string_view payload_json);

// The size of the task's stored form (its JSON, without the room to grow after it);
// 0 when it has no row.
Result<std::size_t> stored_task_bytes(Database& db, std::string_view task_id);

// What a task's log took from outside: its events and the bytes of their payloads'
// text, as task_logs counts them (store/project_store.cc).
struct TaskLogSize {
  std::size_t events = 0;
  std::size_t bytes = 0;
};
// None when the task has no row in task_logs: the project holds no such task.
Result<std::optional<TaskLogSize>> task_log_size(Database& db, std::string_view task_id);
// Adds `adding` to what the task's log took from outside (a row of nothing for a task
// made here), in the caller's transaction when it has one.
Result<void> count_in_log(Database& db, std::string_view task_id, const TaskLogSize& adding);

// Fails when the task's log cannot take one more event from outside (a pull, an
// import, the agent's tools) of `payload_json`: "the history of task {number} is full:
// a task's log takes in at most 100000 events from other installations, trackers and
// agents" (or "at most 33554432 bytes of events"; the task named by its id while it
// has no row).
Result<void> check_log_room(ProjectStore& store, std::string_view task_id, std::string_view payload_json);
// The same for `adding.events` events of `adding.bytes` bytes together.
Result<void> check_log_room(ProjectStore& store, std::string_view task_id, const TaskLogSize& adding);

// How many tasks the project holds, counted by their rows of task_logs (a task whose
// events came before its creation counts).
Result<std::size_t> project_task_count(Database& db);
// "the project is full: a project holds at most 100000 tasks".
Error project_full();

// Fails when a new task, a sub-task of `parent_id` when given, has no room: "the
// project is full: a project holds at most 100000 tasks", or "task {number} has 200
// sub-tasks, the most a task may have". Every creation passes it (task_numbers.h), as
// the creations a pull brings do (ImportRoom).
Result<void> check_new_task_room(Database& db, const std::optional<std::string>& parent_id);

// Fails as the append of the payload by `actor` at `timestamp` would, when it would
// make the task hold more than a task may (check_task_room): the stored task with
// the event folded in, measured. A task without a row has room.
Result<void> check_room_for(ProjectStore& store, std::string_view task_id, const Actor& actor,
                            const EventPayload& payload, std::int64_t timestamp);

// What the tasks of one import may still take in, event by event in the order the
// import stores them, so that an addition that would take its task past the bound is
// refused while the events around it go in. While a task is far from the bound (its
// row and the most its events so far can add stay within it) that is arithmetic;
// near it, the task is folded with each event and one that can grow it measured
// exactly, as the append measures it. Each event also takes room in its task's log
// (check_log_room), a task's first event room in the project, and the creation of a
// sub-task room among its parent's sub-tasks (check_new_task_room), counted as the
// import goes.
class ImportRoom {
 public:
  explicit ImportRoom(ProjectStore& store) : store_(&store) {}

  // Why the event, one the import has not stored yet, is refused (the error of
  // check_log_room, check_new_task_room or check_task_room); none when it may be
  // stored. An event the log already holds is never refused.
  Result<std::optional<Error>> refusal(const Event& event, std::string_view payload_json);
  // After the import stored the event (refusal answered none).
  void stored(const Event& event, std::string_view payload_json);
  // Adds to task_logs what the import stored of each task's log (count_in_log). Call
  // it once the import has stored its events, in its transaction.
  Result<void> record_taken();

 private:
  struct Space {
    std::optional<std::int64_t> number;  // the task's number: its row's, or its creation's once taken
    bool in_project = false;          // it has a row of task_logs, or an event taken
    TaskLogSize log;                  // what its log took from outside, the events taken with it
    TaskLogSize uncounted;            // the events taken, which task_logs does not count yet
    bool creation_taken = false;      // its task_created was taken, or its row was there
    std::size_t most_bytes = 0;       // while far: the row's size and the most the events taken add
    std::vector<const Event*> taken;  // while far: the events stored so far
    std::optional<Task> task;         // when near: the task with every event taken folded in
    std::optional<std::size_t> bytes;  // when near: the size of its stored form, once measured
    std::optional<Task> candidate;    // when near: the task with the event last admitted that grew it
    std::size_t candidate_bytes = 0;
  };

  Result<Space*> space_of(const std::string& task_id);
  Result<void> come_near(const std::string& task_id, Space& space);
  // Why the task or the project has no room for the event's place in the log.
  Result<std::optional<Error>> count_refusal(const Event& event, std::string_view payload_json, const Space& space);
  Result<std::size_t*> subtasks_of(const std::string& parent_id);

  ProjectStore* store_;
  std::unordered_map<std::string, Space> spaces_;
  std::optional<std::size_t> project_tasks_;                // the task logs, with the new ones taken
  std::unordered_map<std::string, std::size_t> subtasks_;  // by parent, with the creations taken
};

}  // namespace corvanite
