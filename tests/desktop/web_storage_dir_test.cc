// Where the window keeps the page's local storage.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/web_storage_dir.h"

namespace corvanite {
namespace {

TEST(WebStorageDir, FollowsTheDataDirectory) {
  setenv("CORVANITE_DATA_DIR", "/tmp/corvanite-data", 1);
  EXPECT_EQ(web_storage_dir(), std::filesystem::path("/tmp/corvanite-data/webview"));
  unsetenv("CORVANITE_DATA_DIR");
  setenv("HOME", "/tmp/someone", 1);
  EXPECT_EQ(web_storage_dir(), std::filesystem::path("/tmp/someone/.corvanite/webview"));
  // A relative data directory is taken from the current folder.
  setenv("CORVANITE_DATA_DIR", "rel", 1);
  EXPECT_EQ(web_storage_dir(), std::filesystem::current_path() / "rel" / "webview");
  unsetenv("CORVANITE_DATA_DIR");
}

}  // namespace
}  // namespace corvanite
