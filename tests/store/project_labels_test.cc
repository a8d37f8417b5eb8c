#include "store/project_labels.h"

#include <gtest/gtest.h>

#include "store/task_reads.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

class LabelsTest : public testing::ProjectStoreTest {
 protected:
  std::vector<std::string> names() {
    std::vector<std::string> found;
    const auto labels = load_labels(store());
    for (const Label& label : labels.value()) found.push_back(label.name);
    return found;
  }
};

TEST_F(LabelsTest, ListedByNameWithoutRegardToAsciiCase) {
  EXPECT_TRUE(names().empty());
  for (const char* name : {"gamma", "Beta", "alpha"}) ASSERT_TRUE(insert_label(store(), name, "#fff", 1));
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
}

TEST_F(LabelsTest, NamesAreUniqueInTheirExactSpelling) {
  const Label bug = *insert_label(store(), "Bug", " red ", 1);
  EXPECT_EQ(bug.id.size(), 36u);
  for (std::size_t hyphen : {8u, 13u, 18u, 23u}) EXPECT_EQ(bug.id[hyphen], '-');
  EXPECT_EQ(bug.color, " red ") << "kept as given";
  auto twice = insert_label(store(), "Bug", "blue", 2);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "database error: UNIQUE constraint failed: labels.name");
  ASSERT_TRUE(insert_label(store(), "bug", "blue", 2));
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(LabelsTest, FindByNameFoldsAsciiLettersOnly) {
  const Label bug = *insert_label(store(), "Bug", "red", 1);
  const Label cafe = *insert_label(store(), "Café", "brown", 1);
  struct Case {
    const char* asked;
    std::optional<Label> found;
  };
  const Case cases[] = {{"BUG", bug}, {"bug", bug}, {"Bu", std::nullopt}, {"Bug ", std::nullopt},
                        {"CAFé", cafe}, {"CAFÉ", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(*find_label_by_name(store(), c.asked), c.found) << c.asked;
}

TEST_F(LabelsTest, DeletingALabelLeavesTasksTheirName) {
  const Label bug = *insert_label(store(), "Bug", "red", 1);
  const std::string task = create_task("T");
  append(task, LabelAdded{"Bug"});
  ASSERT_TRUE(delete_label(store(), bug.id));
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(load_task(store(), task)->labels, (std::vector<std::string>{"Bug"}));
  auto again = delete_label(store(), bug.id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "label not found: " + bug.id);
}

}  // namespace
}  // namespace corvanite
