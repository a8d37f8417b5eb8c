#include "git/git_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/json_text.h"
#include "task_git_fixture.h"

namespace corvanite {
namespace {

using testing::ProgressEvent;
using ::testing::ElementsAre;

TEST(GitProgress, EachPhaseHasItsMessageAndTheKeysAreSorted) {
  auto emitter = std::make_shared<testing::RecordingEmitter>();
  const AppHandle app(emitter);
  emit_git_progress(app, "t", "api", GitPhase::Fetching);
  emit_git_progress(app, "t", "api", GitPhase::Rebasing);
  emit_git_progress(app, "t", "api", GitPhase::Merging);
  emit_git_progress(app, "t", "", GitPhase::Done);

  EXPECT_THAT(emitter->names, ::testing::Each(std::string("git://progress")));
  EXPECT_THAT(emitter->progress(),
              ElementsAre(ProgressEvent{"fetching", "api", "Fetching latest changes for api…"},
                          ProgressEvent{"rebasing", "api", "Rebasing api onto the base branch…"},
                          ProgressEvent{"merging", "api", "Merging api…"},
                          ProgressEvent{"done", "", ""}));
  EXPECT_EQ(dump_json(emitter->payloads[2]),
            R"({"message":"Merging api…","phase":"merging","repo":"api","taskId":"t"})");
}

TEST(GitProgressReporter, SendsTheClosingEventOnceOnEveryWayOut) {
  auto emitter = std::make_shared<testing::RecordingEmitter>();
  const AppHandle app(emitter);
  const auto run = [&](bool fail) -> bool {
    GitProgressReporter reporter(app, "t");
    reporter.callback()("api", GitPhase::Rebasing);
    if (fail) return false;  // an early return, as on an error
    reporter.finish();
    reporter.finish();
    return true;
  };
  run(true);
  run(false);
  const ProgressEvent rebasing{"rebasing", "api", "Rebasing api onto the base branch…"};
  const ProgressEvent done{"done", "", ""};
  EXPECT_THAT(emitter->progress(), ElementsAre(rebasing, done, rebasing, done));
  EXPECT_EQ(emitter->payloads.back()["taskId"], "t");
}

}  // namespace
}  // namespace corvanite
