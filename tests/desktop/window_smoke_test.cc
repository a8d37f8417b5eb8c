// The real window under a virtual X display: it opens titled "Corvanite", the
// page's first command (list_projects) reaches the back end through the bridge and
// its reply reaches the page, and SIGTERM runs the exit handling before the
// process ends. The window's own trace switch (CORVANITE_TRACE_BRIDGE) reports the
// bridge traffic on both sides.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "store/registry.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/spawned_process.h"

namespace corvanite {
namespace {

using testing::eventually;
using testing::SpawnedProcess;
using testing::TempDir;

constexpr const char* kInsideDisplay = "CORVANITE_SMOKE_INSIDE_XVFB";

std::map<std::string, std::optional<std::string>> test_env(const TempDir& dir) {
  const std::string home = dir.path().string();
  return {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"}, {"CORVANITE_DATA_DIR", home + "/data"},
          {"TMPDIR", home}, {"XDG_RUNTIME_DIR", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
}

bool program_found(const char* name) {
  const std::string check = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(check.c_str()) == 0;
}

std::string self_path() {
  char path[4096];
  const auto length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

TEST(DesktopWindow, WithoutADisplayItSaysToUseServeAndExits101) {
  TempDir dir;
  auto env = test_env(dir);
  env["DISPLAY"] = std::nullopt;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  SpawnedProcess window({{CORVANITE_BINARY_DIR "/corvanite"}, env, dir.path()});
  EXPECT_EQ(window.wait(std::chrono::seconds(30)), 101);
  const std::string err = window.err();
  EXPECT_NE(err.find("corvanite --serve"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line expected: " << err;
}

// Runs the tests below under an Xvfb of their own. Xvfb picks the display itself
// (-displayfd): it moves on from any display it cannot fully take, where a display
// picked by looking for lock files can be one that a server left behind still holds.
// The server is this test's child, ended with it whatever the outcome.
TEST(DesktopWindow, SmokeUnderXvfb) {
  if (std::getenv(kInsideDisplay) != nullptr) GTEST_SKIP() << "already inside the virtual display";
  if (!std::filesystem::exists("/usr/bin/Xvfb") || !program_found("xwininfo")) GTEST_SKIP() << "Xvfb or xwininfo missing";
  TempDir dir;
  auto env = test_env(dir);
  TempDir server_dir;
  SpawnedProcess server({{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"},
                         env, server_dir.path()});
  ASSERT_TRUE(eventually([&] { return server.out().find('\n') != std::string::npos; }, std::chrono::seconds(30)))
      << "Xvfb named no display: " << server.err();
  const std::string out = server.out();
  env["DISPLAY"] = ":" + out.substr(0, out.find('\n'));
  env["WAYLAND_DISPLAY"] = std::nullopt;
  env[kInsideDisplay] = "1";
  SpawnedProcess inside({{self_path(), "--gtest_filter=DesktopWindow.Inside*"}, env, dir.path()});
  const auto status = inside.wait(std::chrono::seconds(120));
  EXPECT_EQ(status, 0) << inside.out() << inside.err();
  EXPECT_NE(inside.out().find("[       OK ] DesktopWindow.InsideXvfb "), std::string::npos) << inside.out();
}

TEST(DesktopWindow, InsideXvfb) {
  if (std::getenv(kInsideDisplay) == nullptr) GTEST_SKIP() << "runs only inside SmokeUnderXvfb";
  TempDir dir;
  auto env = test_env(dir);
  env["CORVANITE_TRACE_BRIDGE"] = "1";
  SpawnedProcess window({{CORVANITE_BINARY_DIR "/corvanite"}, env, dir.path()});
  ASSERT_TRUE(window.started());
  const auto has = [&](const std::string& text) { return window.err().find(text) != std::string::npos; };

  const auto window_listed = [] {
    return std::system("xwininfo -root -tree | grep -q '\"Corvanite\": (\"dev.corvanite.Corvanite\" \"dev.corvanite.Corvanite\")  1280x800'") == 0;
  };
  EXPECT_TRUE(eventually(window_listed, std::chrono::seconds(60))) << window.err();
  // The first call crosses the bridge to the back end, and its answer (a value or
  // an error) comes back to the page.
  EXPECT_TRUE(eventually([&] { return has("page got reply list_projects"); }, std::chrono::seconds(60)))
      << window.err();
  const std::string err = window.err();
  const auto setup = err.find("corvanite-trace: setup done");
  const auto call = err.find("corvanite-trace: call list_projects");
  const auto reply = err.find("corvanite-trace: reply list_projects");
  ASSERT_NE(setup, std::string::npos) << err;
  ASSERT_NE(call, std::string::npos) << err;
  ASSERT_NE(reply, std::string::npos) << err;
  EXPECT_LT(setup, call);
  EXPECT_LT(call, reply);
  // No script failed and nothing was blocked (a refused asset or a policy breach).
  EXPECT_EQ(err.find("JS ERROR"), std::string::npos) << err;
  EXPECT_EQ(err.find("SECURITY ERROR"), std::string::npos) << err;

  window.signal(SIGTERM);
  EXPECT_EQ(window.wait(std::chrono::seconds(30)), 0) << window.err();
  EXPECT_TRUE(has("corvanite-trace: exit handler done")) << window.err();
}

// The page's saved view, written into the window's local storage by WebKit itself,
// is what the window's page reads: it reopens the saved project and paints it.
TEST(DesktopWindow, InsideXvfbReopensTheViewSavedInLocalStorage) {
  if (std::getenv(kInsideDisplay) == nullptr) GTEST_SKIP() << "runs only inside SmokeUnderXvfb";
  if (std::system("/usr/bin/python3 -c 'import gi; gi.require_version(\"WebKit2\", \"4.1\")' 2>/dev/null") != 0) {
    GTEST_SKIP() << "WebKit's Python bindings missing";
  }
  TempDir dir;
  auto env = test_env(dir);
  env["CORVANITE_TRACE_BRIDGE"] = "1";
  std::string project_id;
  {
    testing::ScopedEnv data_env;
    data_env.set("CORVANITE_DATA_DIR", *env["CORVANITE_DATA_DIR"]);
    auto registry = open_registry();
    ASSERT_TRUE(registry) << registry.error().message();
    auto project = registry->insert_project("Saved", "SAVED", {}, 1);
    ASSERT_TRUE(project) << project.error().message();
    project_id = project->id;
  }
  const std::string view = R"({"currentProjectId":")" + project_id +
                           R"(","selectedTaskId":null,"uiMode":"list","viewMode":"board","filters":{}})";
  SpawnedProcess save({{"/usr/bin/python3", CORVANITE_SOURCE_DIR "/ui/e2e/support/save_window_view.py",
                        *env["CORVANITE_DATA_DIR"] + "/webview", "corvanite_app_state", view},
                       env, dir.path()});
  ASSERT_EQ(save.wait(std::chrono::seconds(60)), 0) << save.err();

  SpawnedProcess window({{CORVANITE_BINARY_DIR "/corvanite"}, env, dir.path()});
  ASSERT_TRUE(window.started());
  EXPECT_TRUE(eventually(
      [&] { return window.err().find("corvanite-trace: page painted after list_task_summaries") != std::string::npos; },
      std::chrono::seconds(60)))
      << window.err();
  EXPECT_NE(window.err().find("corvanite-trace: call list_task_summaries"), std::string::npos) << window.err();
  window.signal(SIGTERM);
  EXPECT_EQ(window.wait(std::chrono::seconds(30)), 0) << window.err();
}

// How many windows of the application the display shows with `size` ("1280x800"
// for the main window); any size when empty.
int windows_shown(const std::string& size) {
  const std::string count =
      "xwininfo -root -tree | grep '\"Corvanite\": (\"dev.corvanite.Corvanite\" \"dev.corvanite.Corvanite\")' | grep -c '" +
      size + "'";
  FILE* pipe = ::popen(count.c_str(), "r");
  int shown = 0;
  if (pipe == nullptr || std::fscanf(pipe, "%d", &shown) != 1) shown = -1;
  if (pipe != nullptr) ::pclose(pipe);
  return shown;
}

// A second start beside a window: a second window brings the first to the front and
// opens none of its own; a second browser host says the first runs in its window;
// both end with status 1. Once the first is killed with SIGKILL, the next opens.
TEST(DesktopWindow, InsideXvfbASecondStartBringsTheFirstForward) {
  if (std::getenv(kInsideDisplay) == nullptr) GTEST_SKIP() << "runs only inside SmokeUnderXvfb";
  TempDir dir;
  auto env = test_env(dir);
  env["CORVANITE_TRACE_BRIDGE"] = "1";
  const std::string already = "Corvanite is already running with this data folder: " + *env["CORVANITE_DATA_DIR"];
  auto first = std::make_unique<SpawnedProcess>(SpawnedProcess::Options{{CORVANITE_BINARY_DIR "/corvanite"}, env, dir.path()});
  ASSERT_TRUE(eventually([&] { return first->err().find("corvanite-trace: setup done") != std::string::npos; },
                         std::chrono::seconds(60)))
      << first->err();
  ASSERT_TRUE(eventually([] { return windows_shown("1280x800") == 1; }, std::chrono::seconds(60)));

  TempDir second_dir;
  auto second_env = env;
  second_env["DESKTOP_STARTUP_ID"] = "test-launcher/corvanite/1-0-display_TIME0";
  SpawnedProcess second({{CORVANITE_BINARY_DIR "/corvanite"}, second_env, second_dir.path()});
  EXPECT_EQ(second.wait(std::chrono::seconds(60)), 1) << second.err();
  EXPECT_EQ(second.err(), already + " (its window was brought to the front)\n");
  EXPECT_TRUE(eventually([&] { return first->err().find("corvanite-trace: window presented") != std::string::npos; },
                         std::chrono::seconds(60)))
      << first->err();
  EXPECT_EQ(windows_shown(""), windows_shown("1280x800"));
  EXPECT_EQ(windows_shown("1280x800"), 1);

  SpawnedProcess serve({{CORVANITE_BINARY_DIR "/corvanite", "--serve", "--port", "0"}, env, second_dir.path()});
  EXPECT_EQ(serve.wait(std::chrono::seconds(60)), 1) << serve.err();
  EXPECT_EQ(serve.err(), already + " (in its window)\n");
  EXPECT_EQ(serve.out(), "");

  first->signal(SIGKILL);
  ASSERT_TRUE(first->wait(std::chrono::seconds(30)));
  first = std::make_unique<SpawnedProcess>(SpawnedProcess::Options{{CORVANITE_BINARY_DIR "/corvanite"}, env, dir.path()});
  EXPECT_TRUE(eventually([&] { return first->err().find("corvanite-trace: setup done") != std::string::npos; },
                         std::chrono::seconds(60)))
      << first->err();
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(std::chrono::seconds(30)), 0) << first->err();
}

// A window started beside a browser host cannot bring anything forward: it says why
// in a dialog as well as on standard error, since a start from the desktop entry has
// no terminal, opens no window of its own, and ends with status 1 once the dialog goes.
TEST(DesktopWindow, InsideXvfbASecondWindowBesideABrowserHostSaysWhyInADialog) {
  if (std::getenv(kInsideDisplay) == nullptr) GTEST_SKIP() << "runs only inside SmokeUnderXvfb";
  TempDir dir;
  auto env = test_env(dir);
  SpawnedProcess serve({{CORVANITE_BINARY_DIR "/corvanite", "--serve", "--port", "0"}, env, dir.path()});
  const std::regex line(R"(running at (http://127\.0\.0\.1:\d+/)#token=)");
  std::smatch match;
  std::string out;
  ASSERT_TRUE(eventually([&] { return std::regex_search(out = serve.out(), match, line); }, std::chrono::seconds(60)))
      << serve.err();
  const std::string address = match[1];

  TempDir second_dir;
  SpawnedProcess second({{CORVANITE_BINARY_DIR "/corvanite"}, env, second_dir.path()});
  EXPECT_TRUE(eventually([&] { return second.err().find("as the browser host at " + address + ";") != std::string::npos; },
                         std::chrono::seconds(60)))
      << second.err();
  EXPECT_TRUE(eventually([] { return windows_shown("") == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(windows_shown("1280x800"), 0);
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait(std::chrono::seconds(30)), 1) << second.err();
  EXPECT_EQ(second.err().find("token="), std::string::npos) << second.err();
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait(std::chrono::seconds(30)), 0) << serve.err();
}

}  // namespace
}  // namespace corvanite
