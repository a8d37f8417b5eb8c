/*
 * Fills a project with a fixed set of sample tasks by writing the same kinds of events that
 * ordinary edits leave. One project-store phase covers the whole run: seed_demo_tasks walks the
 * table in order, and seed_demo_task inserts each task and then appends its events. The first
 * error ends the run and is returned. The sync engine is not notified from here.
 */
#include "commands/task_demo_commands.h"

#include "model/actor.h"
#include "store/event_append.h"
#include "store/store_phases.h"
#include "store/task_numbers.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

// Row order matters: later rows get later timestamps, so a list sorted by most recent update shows
// the last row first.
const std::vector<DemoTask> kDemoTasks = {
    {"Add Apple Pay to checkout", "Support Apple Pay as a payment method at checkout.", {"payments", "frontend"},
     Priority::High, TaskState::InProgress, "Spiking the Stripe integration first."},
    {"Fix flaky cart total test", "`cart.spec.ts` fails intermittently in CI.", {"tests", "flaky"},
     Priority::Medium, TaskState::Todo, std::nullopt},
    {"Dark mode for settings page", "Settings page ignores the theme toggle.", {"frontend", "ui"}, Priority::Low,
     TaskState::InReview, "PR is up \u2014 needs a design pass."},
    {"Rate-limit the login endpoint", "Add per-IP rate limiting to prevent brute force.", {"security", "backend"},
     Priority::Urgent, TaskState::Backlog, std::nullopt},
    {"Migrate users table to UUID ids", "Replace auto-increment ids with UUIDs.", {"backend", "migration"},
     Priority::High, TaskState::ChangesRequested, "Needs a backfill plan for existing rows."},
    {"Onboarding empty states", "Friendlier empty states for first-run.", {"ui"}, Priority::Low, TaskState::Done,
     std::nullopt},
    {"Investigate slow dashboard query", "Dashboard load >3s for large accounts.", {"performance", "backend"},
     Priority::High, TaskState::NeedsAttention, "EXPLAIN shows a missing index."},
    {"Write API docs for webhooks", "Document webhook payloads and retry semantics.", {"docs"}, Priority::None,
     TaskState::Todo, std::nullopt},
};

// One demo task: created, then described, prioritised, labelled, commented and moved
// to its state, every event at `timestamp`. A task put straight into in_progress
// shows the system as the mover, as a started task would.
Result<void> seed_demo_task(ProjectStore& store, const DemoTask& demo, std::int64_t timestamp) {
  const Actor user = Actor::user();
  // Passing false for linked gives demo tasks local numbers, even in a project that has a cloud
  // link.
  const std::string task_id =
      CORVANITE_TRY(insert_task(store, user, demo.title, std::nullopt, timestamp, /*linked=*/false));
  // Fixes the task and timestamp for every event below, and drops append_event's value so that
  // only success or the error is passed on.
  const auto append = [&](const Actor& actor, const EventPayload& payload) -> Result<void> {
    CORVANITE_TRY(append_event(store, task_id, actor, payload, timestamp));
    return {};
  };
  CORVANITE_TRY(append(user, DescriptionChanged{std::string(demo.description)}));
  CORVANITE_TRY(append(user, PriorityChanged{demo.priority}));
  for (const std::string_view label : demo.labels) CORVANITE_TRY(append(user, LabelAdded{std::string(label)}));
  if (demo.comment) CORVANITE_TRY(append(user, CommentAdded{new_uuid(), std::string(*demo.comment), std::nullopt}));
  // A Backlog row, such as the login endpoint one, gets no move event and keeps the state it was
  // created in.
  if (demo.state != TaskState::Backlog) {
    const Actor mover = demo.state == TaskState::InProgress ? Actor::system() : user;
    CORVANITE_TRY(append(mover, StateChanged{demo.state, std::nullopt}));
  }
  return {};
}

}  // namespace

// The span views the static table, so callers own nothing and must not outlive-check or free it.
std::span<const DemoTask> demo_tasks() { return kDemoTasks; }

Result<std::uint64_t> seed_demo_tasks(AppState& state, const std::string& project_id) {
  // The clock is read once and each row adds its index in milliseconds: row 0 gets start and row 7
  // gets start + 7, which keeps the tasks' times distinct and ordered.
  const std::int64_t start = now_millis();
  return with_project_store(state.db, project_id, [&](ProjectStore& store) -> Result<std::uint64_t> {
    for (std::size_t row = 0; row < kDemoTasks.size(); ++row) {
      CORVANITE_TRY(seed_demo_task(store, kDemoTasks[row], start + static_cast<std::int64_t>(row)));
    }
    // Answers the number of tasks created, 8 with the present table. Each call inserts new tasks,
    // so running it twice leaves two sets.
    return kDemoTasks.size();
  });
}

}  // namespace corvanite
