// seed_demo_tasks through the dispatcher: the eight tasks with their numbers, states,
// priorities, labels and comments, the events each is built from (actors and
// timestamps), and seeding a project that already has tasks or a cloud link.
#include <map>
#include <string>

#include "commands/task_demo_commands.h"
#include "task_fixture.h"

namespace corvanite::testing {
namespace {

using nlohmann::json;

using DemoTasks = TaskCommandsTest;

// The board's tasks by number, oldest first.
std::map<std::int64_t, json> by_number(const json& tasks) {
  // emplace keeps the first task of a repeated number, so a duplicate shows as a smaller map,
  // which the size assertions catch.
  std::map<std::int64_t, json> out;
  for (const json& task : tasks) out.emplace(task.at("number").get<std::int64_t>(), task);
  return out;
}

TEST_F(DemoTasks, EightTasksSpreadOverTheBoardInRowOrder) {
  EXPECT_EQ(driver_.call("seed_demo_tasks", args()).text, "8");
  const auto tasks = by_number(driver_.ok("list_tasks", args()));
  ASSERT_EQ(tasks.size(), 8u);
  // States and priorities are spelled out as they appear in the reply; the row of a value is the
  // task's number less one.
  const std::vector<std::string> states = {"in_progress", "todo", "in_review", "backlog",
                                           "changes_requested", "done", "needs_attention", "todo"};
  const std::vector<std::string> priorities = {"high", "medium", "low", "urgent", "high", "low", "high", "none"};
  std::int64_t number = 1;
  for (const auto& [task_number, task] : tasks) {
    // The row is taken before number is raised in the first expectation: the first task has number
    // 1 and row 0, the eighth number 8 and row 7. The size assertion above keeps the row inside
    // both lists.
    const std::size_t row = static_cast<std::size_t>(number - 1);
    const DemoTask& demo = demo_tasks()[row];
    EXPECT_EQ(task_number, number++) << "consecutive local numbers in row order";
    EXPECT_EQ(task.at("title"), demo.title);
    EXPECT_EQ(task.at("description"), demo.description);
    EXPECT_EQ(task.at("state"), states[row]) << demo.title;
    EXPECT_EQ(task.at("priority"), priorities[row]) << demo.title;
    EXPECT_EQ(task.at("labels").size(), demo.labels.size());
    EXPECT_EQ(task.at("comments").size(), demo.comment ? 1u : 0u);
    EXPECT_EQ(task.at("numberPending"), false);
    EXPECT_EQ(task.at("parentId"), nullptr);
    EXPECT_EQ(task.at("assignee"), nullptr);
  }
  // The loop takes its texts from demo_tasks(), so a wrong text in that table would not fail it;
  // these literals do not depend on the table.
  EXPECT_EQ(tasks.at(2).at("description"), "`cart.spec.ts` fails intermittently in CI.");
  EXPECT_EQ(tasks.at(3).at("comments").at(0).at("body"), "PR is up \xE2\x80\x94 needs a design pass.");
  EXPECT_EQ(tasks.at(1).at("labels"), json({"payments", "frontend"}));
}

TEST_F(DemoTasks, EachTaskIsBuiltFromOrdinaryEventsAtOneTimestamp) {
  driver_.ok("seed_demo_tasks", args());
  const auto tasks = by_number(driver_.ok("list_tasks", args()));
  const auto events_of = [&](std::int64_t number) {
    return driver_.ok("list_events", task_args(tasks.at(number).at("id")));
  };
  const auto types = [](const json& events) { return texts_at(events, "/payload/type"); };

  const json first = events_of(1);
  EXPECT_EQ(types(first), (std::vector<std::string>{"task_created", "description_changed", "priority_changed",
                                                    "label_added", "label_added", "comment_added", "state_changed"}));
  for (const json& event : first) {
    const std::string who = event.at("payload").at("type") == "state_changed" ? "system" : "user";
    EXPECT_EQ(event.at("actor").at("kind"), who) << "only the move into in_progress is the system's";
    EXPECT_EQ(event.at("timestamp"), first.at(0).at("timestamp"));
  }
  // A new task is already in backlog, so this one reaches its state without a state_changed event.
  EXPECT_EQ(types(events_of(4)), (std::vector<std::string>{"task_created", "description_changed",
                                                           "priority_changed", "label_added", "label_added"}))
      << "the backlog task has no state change and no comment";
  const json last = events_of(8);
  // A priority of none is recorded like any other, in third place after creation and description.
  EXPECT_EQ(last.at(2).at("payload"), json({{"type", "priority_changed"}, {"priority", "none"}}));
  EXPECT_EQ(last.back().at("actor").at("kind"), "user");
  // The eighth task lies seven rows after the first and is stamped 7 later, while the events
  // within the first task share one timestamp.
  EXPECT_EQ(last.at(0).at("timestamp").get<std::int64_t>(), first.at(0).at("timestamp").get<std::int64_t>() + 7);
}

TEST_F(DemoTasks, SeedingContinuesTheNumbersWithLocalOnesEvenWhenLinked) {
  create_task_id("Existing");
  link_to_cloud("cloud-1", "http://127.0.0.1:9");
  driver_.ok("seed_demo_tasks", args());
  driver_.ok("seed_demo_tasks", args());
  const auto tasks = by_number(driver_.ok("list_tasks", args()));
  // The existing task has number 1, the first seeding takes 2 to 9 and the second 10 to 17, which
  // is why the same title stands at 2 and 10.
  ASSERT_EQ(tasks.size(), 17u) << "seeding twice makes sixteen";
  EXPECT_EQ(tasks.begin()->second.at("title"), "Existing");
  EXPECT_EQ(tasks.at(2).at("title"), "Add Apple Pay to checkout");
  EXPECT_EQ(tasks.at(10).at("title"), "Add Apple Pay to checkout");
  // Pending stays false although the project is linked, where create_task would give a pending
  // number.
  for (const auto& [number, task] : tasks) EXPECT_EQ(task.at("numberPending"), false) << number;
}

}  // namespace
}  // namespace corvanite::testing
