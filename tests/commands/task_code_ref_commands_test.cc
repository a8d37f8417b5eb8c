// Code references against real repositories (resolve_code_refs), with paths taken
// literally by git, and the code tree of the top-level tasks' references (code_tree):
// its shape, counts and orders, and its JSON form.
#include <filesystem>
#include <string>
#include <vector>

#include "commands/task_code_ref_commands.h"
#include "task_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using CodeRefCommands = TaskCommandsTest;

// The last three keys are explicit nulls, not left out, because the object serves both as the
// add_code_ref argument and, with stale added, as the expected reply, and JSON equality tells a
// null key from an absent one.
json code_ref(const std::string& repo, const std::string& path) {
  return {{"repo", repo}, {"path", path}, {"symbol", nullptr}, {"authoredSha", nullptr}, {"lineHint", nullptr}};
}

TEST_F(CodeRefCommands, ReferencesAreStaleWhenTheirRepositoryOrTrackedFileIsGone) {
  const std::string api = repository("api");
  const std::string web = repository("web");
  commit_file(api, "src/lib.rs", "x", "lib");
  // By default git prints non-ASCII names quoted and escaped, so matching its plain output against
  // the stored path would miss this file.
  commit_file(api, "docs/caf\xC3\xA9 menu.md", "x", "non-ASCII name");
  commit_file(web, "gone.ts", "x", "soon removed");
  // The removal is committed too: history still holds the file, but git no longer tracks it.
  git(web, {"rm", "-q", "gone.ts"});
  git(web, {"commit", "-q", "-m", "removed"});
  const std::string project = create_project("code", "CD", {api, web}).at("id");
  const std::string task =
      driver_.ok("create_task", {{"projectId", project}, {"title", "Refs"}}).at("id");
  // If git expanded the two patterns they would match tracked files (*.md the menu file, the glob
  // src/lib.rs), so a stale flag shows they were taken literally. Nothing here commits web's
  // README.md; it has to come with repository().
  const std::vector<std::pair<json, bool>> refs = {
      {code_ref("api", "src/lib.rs"), false},
      {code_ref("api", "docs/caf\xC3\xA9 menu.md"), false},
      {code_ref("web", "gone.ts"), true},
      {code_ref("web", "README.md"), false},
      {code_ref("mobile", "README.md"), true},     // no repository of that name
      {code_ref("API", "src/lib.rs"), true},       // names compare exactly
      {code_ref("api", "*.md"), true},             // a wildcard is a literal name
      {code_ref("api", ":(glob)**/lib.rs"), true}, // and so is pathspec magic
      {code_ref("api", "src"), false},             // a folder that holds tracked files
  };
  for (const auto& [ref, stale] : refs) {
    driver_.ok("add_code_ref", {{"projectId", project}, {"taskId", task}, {"codeRef", ref}});
  }
  const auto reply = driver_.call("resolve_code_refs", {{"projectId", project}, {"taskId", task}});
  ASSERT_TRUE(reply.ok) << reply.text;
  ASSERT_EQ(reply.value.size(), refs.size());
  // Replies keep the order in which the references were added, so they can be compared by index.
  for (std::size_t i = 0; i < refs.size(); ++i) {
    json expected = refs[i].first;
    expected["stale"] = refs[i].second;
    EXPECT_EQ(reply.value.at(i), expected) << i;
  }
  // Parsed objects compare without regard to key order; the raw text pins it.
  EXPECT_TRUE(reply.text.starts_with(
      R"([{"repo":"api","path":"src/lib.rs","symbol":null,"authoredSha":null,"lineHint":null,"stale":false},)"))
      << reply.text;

  const std::string bare = driver_.ok("create_task", {{"projectId", project}, {"title", "None"}}).at("id");
  EXPECT_EQ(driver_.ok("resolve_code_refs", {{"projectId", project}, {"taskId", bare}}), json::array());
  EXPECT_EQ(driver_.error("resolve_code_refs", {{"projectId", project}, {"taskId", "no-such-task"}}),
            "task not found: no-such-task");
  EXPECT_EQ(driver_.error("resolve_code_refs", {{"projectId", "no-such-project"}, {"taskId", task}}),
            "project not found: no-such-project");
}

TEST(RepoNames, TheLastPathWithANameStandsForIt) {
  // A trailing slash does not hide the name, and of two paths with one name the later wins, kept
  // as it was passed. The root has no last component and gets the name repo, so three paths leave
  // two entries.
  const auto names = collect_repo_names({"/work/api", "/other/api/", "/"});
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.at("api"), "/other/api/");
  EXPECT_EQ(names.at("repo"), "/");
}

TaskSummary task_with_refs(const std::string& id, const std::vector<std::pair<std::string, std::string>>& refs) {
  TaskSummary task;
  task.id = id;
  for (const auto& [repo, path] : refs) task.code_refs.push_back({repo, path, std::nullopt, std::nullopt, std::nullopt});
  return task;
}

TEST(CodeTree, FoldsReferencesIntoCountedFoldersAndFiles) {
  // taskCount counts distinct tasks, not references: t1 names src/b.rs twice and t2 once, which
  // gives 2. README.md from t3 then brings app to 3. An empty path makes the repository itself a
  // leaf (beta), alpha/lib is a folder because another reference lies below it, and a backslash
  // does not split a path.
  const std::vector<TaskSummary> tasks = {
      task_with_refs("t1", {{"app", "src/a.rs"}, {"app", "src/b.rs"}, {"app", "src/b.rs"}}),
      task_with_refs("t2", {{"app", "src/b.rs"}, {"beta", ""}}),
      task_with_refs("t3", {{"app", "README.md"}, {"alpha", "lib"}, {"alpha", "lib/x.c"}, {"win", "a\\b.c"}}),
  };
  // Repositories are ordered by name, the leaf beta included, but inside app the folder src
  // precedes README.md, which plain byte order would put first. Parsing both sides leaves key
  // order and white space out of the comparison.
  EXPECT_EQ(json::parse(to_json_text(build_code_tree(tasks))), json::parse(R"([
    {"name":"alpha","path":"alpha","isDir":true,"taskCount":1,"children":[
      {"name":"lib","path":"alpha/lib","isDir":true,"taskCount":1,"children":[
        {"name":"x.c","path":"alpha/lib/x.c","isDir":false,"taskCount":1,"children":[]}]}]},
    {"name":"app","path":"app","isDir":true,"taskCount":3,"children":[
      {"name":"src","path":"app/src","isDir":true,"taskCount":2,"children":[
        {"name":"a.rs","path":"app/src/a.rs","isDir":false,"taskCount":1,"children":[]},
        {"name":"b.rs","path":"app/src/b.rs","isDir":false,"taskCount":2,"children":[]}]},
      {"name":"README.md","path":"app/README.md","isDir":false,"taskCount":1,"children":[]}]},
    {"name":"beta","path":"beta","isDir":false,"taskCount":1,"children":[]},
    {"name":"win","path":"win","isDir":true,"taskCount":1,"children":[
      {"name":"a\\b.c","path":"win/a\\b.c","isDir":false,"taskCount":1,"children":[]}]}
  ])"));
  EXPECT_EQ(to_json_text(build_code_tree({})), "[]");
}

TEST_F(CodeRefCommands, TheTreeCountsOnlyTopLevelTasks) {
  const std::string parent = create_task_id("Parent");
  const std::string child = create_task_id("Child", parent);
  driver_.ok("add_code_ref", task_args(parent, {{"codeRef", code_ref("app", "src/main.rs")}}));
  driver_.ok("add_code_ref", task_args(child, {{"codeRef", code_ref("lib", "only/the/child.rs")}}));
  // Comparing the raw text also fixes the key order. The child's lib reference adds neither a
  // repository nor a count.
  EXPECT_EQ(driver_.call("code_tree", args()).text,
            R"([{"name":"app","path":"app","isDir":true,"taskCount":1,"children":[)"
            R"({"name":"src","path":"app/src","isDir":true,"taskCount":1,"children":[)"
            R"({"name":"main.rs","path":"app/src/main.rs","isDir":false,"taskCount":1,"children":[]}]}]}])");
}

}  // namespace
}  // namespace corvanite::testing
