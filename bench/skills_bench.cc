// list_skills through a started `corvanite --serve`, as the page calls it at a skill
// completion: on what an agent can leave at worst within the search's bounds (a
// repository's skills folder of 1,000 entries that are 1 GiB sparse files, links,
// named pipes and skill files, and a plugin tree that fills the entries one search
// lists), and on a realistic set (30 skills, a marketplace of 300 folders); beside
// the round trip of a main-thread command (list_projects) alone, and that command's
// answers while the worst-case search runs (target: none waits longer than a frame,
// 16 ms, more than the command alone).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/skills.h"
#include "peer_timing.h"
#include "started_host.h"
#include "support/git_fixture.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using bench::StartedHost;

std::string front_matter(const std::string& name) {
  return "---\nname: " + name + "\ndescription: " + std::string(200, 'd') + "\n---\n" + std::string(800, 'b') + "\n";
}

// The repository's skills folder at its bound of entries: a quarter each sparse
// 1 GiB files, links to a file outside, named pipes and skill files.
void leave_worst_skills(const fs::path& skills, const fs::path& outside) {
  testing::write_file(outside, front_matter("outside"));
  for (std::size_t i = 0; i < kSkillFolderEntries; ++i) {
    const fs::path folder = skills / ("s" + std::to_string(i));
    fs::create_directories(folder);
    switch (i % 4) {
      case 0:
        testing::write_file(folder / "SKILL.md", "");
        fs::resize_file(folder / "SKILL.md", std::uintmax_t{1} << 30);
        break;
      case 1: fs::create_symlink(outside, folder / "SKILL.md"); break;
      case 2: ::mkfifo((folder / "SKILL.md").c_str(), 0600); break;
      default: testing::write_file(folder / "SKILL.md", front_matter("skill-" + std::to_string(i)));
    }
  }
}

// A plugin tree of `marketplaces` folders of `folders` folders each, with a skill in
// every tenth.
void leave_plugin_tree(const fs::path& root, std::size_t marketplaces, std::size_t folders) {
  for (std::size_t m = 0; m < marketplaces; ++m) {
    for (std::size_t f = 0; f < folders; ++f) {
      const fs::path folder = root / ("m" + std::to_string(m)) / ("p" + std::to_string(f));
      fs::create_directories(folder);
      if (f % 10 == 0) testing::write_file(folder / "SKILL.md", front_matter("plugin-" + std::to_string(m) + "-" + std::to_string(f)));
    }
  }
}

class Browser {
 public:
  explicit Browser(int port) : client_("127.0.0.1", port) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);  // as browsers do
    client_.set_read_timeout(std::chrono::seconds(60));
  }
  // The reply's value; none on failure.
  std::optional<nlohmann::json> invoke(const std::string& command, const nlohmann::json& args) {
    const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + bench::kServeToken}};
    auto reply = client_.Post("/api/invoke", headers, nlohmann::json{{"cmd", command}, {"args", args}}.dump(),
                              "application/json");
    if (!reply || reply->status != 200) return std::nullopt;
    auto parsed = nlohmann::json::parse(reply->body, nullptr, false);
    if (parsed.is_discarded() || !parsed.value("ok", false)) return std::nullopt;
    return parsed["value"];
  }

 private:
  httplib::Client client_;
};

// A started host with a project of the one repository; `home` is the host's HOME.
struct SkillsHost {
  std::unique_ptr<StartedHost> host;
  std::string project_id;
};

std::optional<SkillsHost> start_with_project(const fs::path& root, const fs::path& repo) {
  SkillsHost started{std::make_unique<StartedHost>(root), {}};
  if (started.host->port() == 0) return std::nullopt;
  const auto project = Browser(started.host->port())
                           .invoke("create_project", {{"name", "Skills"}, {"key", "SK"}, {"repoPaths", {repo.string()}}});
  if (!project) return std::nullopt;
  started.project_id = (*project)["id"];
  return started;
}

void BM_ListSkillsThroughTheBrowserHost(benchmark::State& state) {
  testing::TestEnvironment env;  // git's identity for the repositories
  testing::TempFolder worst_root;
  const fs::path worst_repo = testing::make_repository(worst_root.path() / "repo");
  leave_worst_skills(worst_repo / ".claude" / "skills", worst_root.path() / "outside" / "SKILL.md");
  leave_plugin_tree(worst_root.path() / ".claude" / "plugins" / "marketplaces", 19, 999);

  testing::TempFolder realistic_root;
  const fs::path realistic_repo = testing::make_repository(realistic_root.path() / "repo");
  for (int i = 0; i < 20; ++i) {
    testing::write_file(realistic_root.path() / ".claude" / "skills" / ("u" + std::to_string(i)) / "SKILL.md", front_matter("u" + std::to_string(i)));
  }
  for (int i = 0; i < 10; ++i) {
    testing::write_file(realistic_repo / ".claude" / "skills" / ("r" + std::to_string(i)) / "SKILL.md", front_matter("r" + std::to_string(i)));
  }
  leave_plugin_tree(realistic_root.path() / ".claude" / "plugins" / "marketplaces", 1, 300);

  auto worst = start_with_project(worst_root.path(), worst_repo);
  auto realistic = start_with_project(realistic_root.path(), realistic_repo);
  if (!worst || !realistic) return state.SkipWithError("a host did not start or took no project");
  Browser page(worst->host->port());
  Browser other_page(worst->host->port());
  Browser realistic_page(realistic->host->port());
  const nlohmann::json worst_args = {{"projectId", worst->project_id}};
  const nlohmann::json realistic_args = {{"projectId", realistic->project_id}};
  page.invoke("list_skills", worst_args);  // the first walk of the trees, not timed
  realistic_page.invoke("list_skills", realistic_args);

  std::vector<double> worst_ms, realistic_ms, alone_ms, during_ms;
  std::size_t worst_skills = 0;
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      alone_ms.push_back(bench::time_ms([&] { other_page.invoke("list_projects", nlohmann::json::object()); }));
    }
    realistic_ms.push_back(bench::time_ms([&] { realistic_page.invoke("list_skills", realistic_args); }));
    std::atomic<bool> listing{true};
    auto listed = std::async(std::launch::async, [&] {
      const double ms = bench::time_ms([&] {
        const auto skills = page.invoke("list_skills", worst_args);
        worst_skills = skills ? skills->size() : 0;
      });
      listing = false;
      return ms;
    });
    while (listing) during_ms.push_back(bench::time_ms([&] { other_page.invoke("list_projects", nlohmann::json::object()); }));
    worst_ms.push_back(listed.get());
    state.SetIterationTime(worst_ms.back() / 1e3);
  }
  bench::report_beside_peer(state, "list_projects_during_worst_skills", during_ms, "list_projects_alone", alone_ms);
  state.counters["list_projects_during_worst_skills_max_ms"] = *std::max_element(during_ms.begin(), during_ms.end());
  state.counters["list_projects_alone_max_ms"] = *std::max_element(alone_ms.begin(), alone_ms.end());
  state.counters["skills_worst_median_ms"] = bench::median(worst_ms);
  state.counters["skills_realistic_median_ms"] = bench::median(realistic_ms);
  state.counters["skills_worst_listed"] = static_cast<double>(worst_skills);
}
BENCHMARK(BM_ListSkillsThroughTheBrowserHost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace
}  // namespace corvanite
