// The cloud commands as the page calls them, through the dispatcher, against the fake
// server: accounts that keep nothing, linking to a new or a named cloud project with
// best-effort seeding, the stored link and sealed token, the engine that starts with
// the link, and unlinking.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_driver.h"
#include "sync/sync_fixture.h"

namespace corvanite {
namespace {

using testing::eventually;
using testing::FakeCloudServer;

// Runs commands through driver_ and compares three sides of the result: the reply, the requests
// that reached the fake server, and what the registry holds afterwards.
class CloudCommandsTest : public testing::SyncTest {
 protected:
  // Engines work in the background, so they are stopped here, while the driver and the inherited
  // server and folders still exist.
  void TearDown() override { testing::stop_engines_and_wait(sync()); }

  // The app's own manager, not a copy: timing changed here reaches engines that the commands start
  // later.
  SyncManager& sync() { return driver_.app().state()->sync; }
  // Arguments for enable_cloud_sync. A null cloud_project_id leaves the member out, which makes
  // the command create a cloud project; an empty url stands for the fake server's.
  nlohmann::json enable(const std::string& project_id, const nlohmann::json& cloud_project_id = nullptr,
                        const std::string& url = "") {
    nlohmann::json args = {{"projectId", project_id}, {"serverUrl", url.empty() ? cloud_.url() : url},
                           {"token", FakeCloudServer::kToken}};
    if (!cloud_project_id.is_null()) args["cloudProjectId"] = cloud_project_id;
    return args;
  }
  // Reads the column as stored, without the unsealing that stored_token does. The project needs a
  // settings row. EXPECT is used because ASSERT cannot appear in a function that returns a value.
  std::string stored_token_column(const std::string& project_id) {
    Registry reg = registry();
    auto statement = reg.database().prepare("SELECT cloud_auth_token FROM local_project_settings WHERE project_id = ?1");
    EXPECT_TRUE(statement && statement->bind_all(project_id) && statement->step().value_or(false));
    return statement->column_text(0).value_or("");
  }
  bool has_cursor_row(const std::string& project_id) {
    Registry reg = registry();
    auto statement = reg.database().prepare("SELECT 1 FROM sync_cursors WHERE project_id = ?1");
    EXPECT_TRUE(statement && statement->bind_all(project_id));
    // Having no row is an answer here, not a failure, so the step's result is returned instead of
    // being expected.
    return statement->step().value_or(false);
  }

  // Built after the base class and destroyed before it, so the app lives entirely within the
  // test's environment.
  testing::CommandDriver driver_;
};

TEST_F(CloudCommandsTest, AccountCommandsAnswerTheServersRecordAndKeepNothing) {
  const nlohmann::json account = {{"token", FakeCloudServer::kToken}, {"userId", "user-1"}};
  // The trailing slash must not double up in the request: the path checked below is
  // "/auth/register".
  EXPECT_EQ(driver_.ok("register_cloud", {{"serverUrl", cloud_.url() + "/"}, {"email", "a@b.c"}, {"password", "pw"}}),
            account);
  // An empty name is sent as "", whereas the call above, which gives none, sends null.
  EXPECT_EQ(driver_.ok("register_cloud",
                       {{"serverUrl", cloud_.url()}, {"email", "a@b.c"}, {"password", "pw"}, {"name", ""}}),
            account);
  EXPECT_EQ(driver_.ok("login_cloud", {{"serverUrl", cloud_.url()}, {"email", "a@b.c"}, {"password", "right"}}),
            account);
  EXPECT_EQ(driver_.ok("authenticate_cloud", {{"serverUrl", cloud_.url()}, {"subject", "s"}, {"email", "a@b.c"}}),
            account);
  const auto sent = cloud_.requests();
  // Stops the test on a wrong count, since the entries are indexed below.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].path, "/auth/register");
  EXPECT_EQ(sent[0].body, R"({"email":"a@b.c","password":"pw","name":null})");
  EXPECT_EQ(sent[1].body, R"({"email":"a@b.c","password":"pw","name":""})");
  EXPECT_EQ(sent[3].body, R"({"subject":"s","email":"a@b.c","name":null})");
  for (const auto& request : sent) EXPECT_FALSE(request.has_authorization);
  // The registry file appears once something opens the registry, so its absence shows that these
  // commands stored nothing.
  EXPECT_FALSE(std::filesystem::exists(env_.data_dir() / "registry.db"));
}

TEST_F(CloudCommandsTest, AccountCommandsFailWithTheServersStatusOrADecodingError) {
  cloud_.fail("POST /auth/register", 409, "email taken");
  EXPECT_EQ(driver_.error("register_cloud", {{"serverUrl", cloud_.url()}, {"email", "a"}, {"password", "p"}}),
            "server returned 409: email taken");
  EXPECT_EQ(driver_.error("login_cloud", {{"serverUrl", cloud_.url()}, {"email", "a"}, {"password", "wrong"}}),
            "server returned 401: bad credentials");
  // A 200 status gets past the status check, so the missing userId has to surface as a decoding
  // error.
  cloud_.fail("POST /auth/login", 200, R"({"token":"t"})");
  // rfind with position 0 gives 0 just when the text starts with the prefix; the parser's own
  // wording after it is left open.
  EXPECT_EQ(driver_.error("login_cloud", {{"serverUrl", cloud_.url()}, {"email", "a"}, {"password", "p"}})
                .rfind("unreadable reply: error decoding response body: ", 0),
            0u);
  const std::string unreachable = driver_.error("login_cloud", {{"serverUrl", "nowhere"}, {"email", "a"}, {"password", "p"}});
  EXPECT_EQ(unreachable.rfind("network error: ", 0), 0u);
  // The password was sent as "p"; finding it in quotes would mean that the error repeats the
  // request body.
  EXPECT_EQ(unreachable.find("\"p\""), std::string::npos);
}

TEST_F(CloudCommandsTest, ListingShowsTheAccountsProjectsInTheServersOrder) {
  EXPECT_EQ(driver_.call("list_cloud_projects", {{"serverUrl", cloud_.url()}, {"token", FakeCloudServer::kToken}}).text,
            "[]");
  cloud_.add_project("c1", "Board", "BRD", 5);
  // Compares the reply's raw text, so the order of members counts as well; comparing parsed
  // objects would not notice it.
  EXPECT_EQ(driver_.call("list_cloud_projects", {{"serverUrl", cloud_.url()}, {"token", FakeCloudServer::kToken}}).text,
            R"([{"id":"c1","name":"Board","key":"BRD","nextNumber":5,"createdAt":1,"updatedAt":2}])");
  EXPECT_EQ(driver_.error("list_cloud_projects", {{"serverUrl", cloud_.url()}, {"token", "stale"}}),
            "server returned 401: unauthorized");
}

TEST_F(CloudCommandsTest, LinkingWithoutAnIdCreatesTheCloudProjectStoresTheLinkAndStartsTheEngine) {
  const std::string project = add_project("Board", "BRD");
  EXPECT_TRUE(driver_.ok("enable_cloud_sync", enable(project, nullptr, cloud_.url() + "/")).is_null());

  const auto created = cloud_.requests("POST /projects");
  ASSERT_EQ(created.size(), 1u);
  // Without tasks there is no highest number, so seedMaxNumber is left out altogether.
  EXPECT_EQ(created[0].body, R"({"name":"Board","key":"BRD"})");
  // The address is stored as it was given, slash included.
  EXPECT_EQ(cloud_link(project), (std::optional<CloudLink>{{"cloud-1", cloud_.url() + "/"}}));
  // The token has to come back readable through stored_token, while the raw column must differ
  // from it.
  EXPECT_EQ(stored_token(project), std::optional<std::string>(FakeCloudServer::kToken));
  EXPECT_NE(stored_token_column(project), FakeCloudServer::kToken);  // sealed at rest
  EXPECT_EQ(sync().engines->lock()->count(project), 1u);
  // The command returns before the engine's first cycle has necessarily ended, so the status is
  // polled.
  ASSERT_TRUE(eventually([&] { return get_sync_status(sync(), project).kind == SyncStatus::Kind::Synced; }));
  EXPECT_TRUE(cloud_.requests("POST /projects/cloud-1/seed-number").empty());  // no tasks, no seeding
}

TEST_F(CloudCommandsTest, LinkingSeedsTheServerWithTheHighestNumber) {
  const std::string project = add_project("Board", "BRD");
  // Twelve tasks make 12 the highest local number, the value expected in both requests below.
  create_tasks(project, 12);
  ASSERT_TRUE(driver_.ok("enable_cloud_sync", enable(project)).is_null());
  EXPECT_EQ(cloud_.requests("POST /projects").at(0).body, R"({"name":"Board","key":"BRD","seedMaxNumber":12})");
  // Once by the command, once more by the engine as it starts.
  ASSERT_TRUE(eventually([&] { return cloud_.requests("POST /projects/cloud-1/seed-number").size() == 2; }));
  EXPECT_EQ(cloud_.requests("POST /projects/cloud-1/seed-number")[0].body, R"({"seedMaxNumber":12})");
  // Seeding 12 twice still leaves 13 as the next number: a seed sets a floor and does not add up.
  EXPECT_EQ(cloud_.next_number("cloud-1"), 13);
}

TEST_F(CloudCommandsTest, LinkingFailuresStoreNothingAndStartNoEngine) {
  // With no cloud id the project's name and key are needed to create one, so the lookup fails
  // before a request is sent.
  EXPECT_EQ(driver_.error("enable_cloud_sync", enable("no-such-project")), "project not found: no-such-project");
  EXPECT_TRUE(cloud_.requests().empty());

  // With a cloud id nothing has to be created, so the unknown project shows up as a database error
  // instead.
  const std::string unknown_linked = driver_.error("enable_cloud_sync", enable("no-such-project", "c9"));
  EXPECT_EQ(unknown_linked.rfind("database error: ", 0), 0u) << unknown_linked;
  EXPECT_TRUE(sync().engines->lock()->empty());

  const std::string project = add_project("Board", "BRD");
  nlohmann::json wrong_token = enable(project);
  wrong_token["token"] = "stale";
  // The server refuses to create the project, and the command ends before storing a link or
  // starting an engine.
  EXPECT_EQ(driver_.error("enable_cloud_sync", wrong_token), "server returned 401: unauthorized");
  EXPECT_EQ(cloud_link(project), std::optional<CloudLink>());
  EXPECT_TRUE(sync().engines->lock()->empty());
}

TEST_F(CloudCommandsTest, LinkingToANamedProjectLinksEvenWhenSeedingFails) {
  const std::string project = add_project("Board", "BRD");
  // Gives the project a number to seed; with no tasks, no seeding would be tried and nothing could
  // fail.
  create_task(project, "t");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(driver_.ok("enable_cloud_sync", enable(project, "unknown-cloud")).is_null());
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  // Searched for within the output, not compared with all of it, because the engine is already
  // running and may write to stderr too.
  EXPECT_NE(warnings.find("seed_project_number failed (best-effort): server returned 404: no such project\n"),
            std::string::npos)
      << warnings;
  EXPECT_TRUE(cloud_.requests("POST /projects").empty());
  // The id is kept although the server does not know it; the failure shows in the engine's status
  // instead.
  EXPECT_EQ(cloud_link(project)->cloud_project_id, "unknown-cloud");
  // The engine runs and shows the server's answer.
  ASSERT_TRUE(eventually([&] { return get_sync_status(sync(), project).kind == SyncStatus::Kind::Error; }));
  EXPECT_EQ(driver_.call("get_sync_status", {{"projectId", project}}).text,
            R"({"status":"error","message":"push failed: server returned 404: no such project"})");
}

TEST_F(CloudCommandsTest, ANewTaskOfALinkedProjectGetsItsPermanentNumberFromTheEngine) {
  // The server hands out 100 next, a number that the empty local project would not reach by
  // itself.
  cloud_.add_project("c1", "Board", "BRD", 100);
  const std::string project = add_project("Board", "BRD");
  // Has to be set before linking, so that the engine starts with it.
  sync().timing.interval = std::chrono::minutes(10);  // only the task's wake-up syncs again
  ASSERT_TRUE(driver_.ok("enable_cloud_sync", enable(project, "c1")).is_null());
  // Waits for the first cycle to end; otherwise that cycle could number the task and the wake-up
  // would go untested.
  ASSERT_TRUE(eventually([&] { return get_sync_status(sync(), project).kind == SyncStatus::Kind::Synced; }));

  const nlohmann::json task = driver_.ok("create_task", {{"projectId", project}, {"title", "new"}});
  // The reply comes before the server has given a number, so the task starts with a provisional
  // one.
  EXPECT_TRUE(task["numberPending"].get<bool>());
  ASSERT_TRUE(eventually([&] { return load(project, task["id"]).number == 100; }));
  EXPECT_FALSE(load(project, task["id"]).number_pending);
}

TEST_F(CloudCommandsTest, UnlinkingStopsTheEngineAndForgetsTheLinkAndCursorsButKeepsTheToken) {
  cloud_.add_project("c1", "Board", "BRD");
  const std::string project = add_project("Board", "BRD");
  create_task(project, "t");
  ASSERT_TRUE(driver_.ok("enable_cloud_sync", enable(project, "c1")).is_null());
  ASSERT_TRUE(eventually([&] { return get_sync_status(sync(), project).kind == SyncStatus::Kind::Synced; }));
  // Makes sure that there is a row to lose; without it the check after unlinking would prove
  // nothing.
  ASSERT_TRUE(has_cursor_row(project));
  // Copied out of the map beforehand, so the test can still wait on the engine's signals once the
  // project is unlinked.
  const SyncEngineHandle engine = sync().engines->lock()->at(project);

  EXPECT_TRUE(driver_.ok("disable_cloud_sync", {{"projectId", project}}).is_null());
  // Losing the link is not enough: the engine itself has to finish, within five seconds.
  EXPECT_TRUE(engine.signals->wait_finished(std::chrono::seconds(5)));
  EXPECT_EQ(driver_.ok("get_sync_status", {{"projectId", project}}), R"({"status":"disabled"})"_json);
  EXPECT_EQ(cloud_link(project), std::optional<CloudLink>());
  EXPECT_FALSE(has_cursor_row(project));
  EXPECT_EQ(stored_token(project), std::optional<std::string>(FakeCloudServer::kToken));

  // Unlinking again, or unlinking an unknown project, succeeds as well, so a caller need not check
  // for a link first.
  EXPECT_TRUE(driver_.ok("disable_cloud_sync", {{"projectId", project}}).is_null());
  EXPECT_TRUE(driver_.ok("disable_cloud_sync", {{"projectId", "no-such-project"}}).is_null());
}

}  // namespace
}  // namespace corvanite
