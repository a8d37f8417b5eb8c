// Which addresses the window loads, opens outside, or refuses.
#include <gtest/gtest.h>

#include <vector>

#include "platform/url_policy.h"

namespace corvanite {
namespace {

TEST(UrlPolicy, OnlyTheFourSchemesAreOpenable) {
  // The capitals in the second address show that the scheme is matched without regard to case, and
  // mailto and tel need no slashes after the colon.
  for (std::string_view url : {"http://example.com", "HTTPS://example.com/pr/1", "mailto:a@b.c", "tel:+4930123"}) {
    EXPECT_TRUE(is_openable_url(url)) << url;
  }
  for (std::string_view url : {"file:///etc/passwd", "javascript:alert(1)", "corvanite://app/index.html", "ftp://x",
                               "data:text/html,hi", "https://", "smb://host/share", " https://x"}) {
    EXPECT_FALSE(is_openable_url(url)) << url;
  }
}

TEST(UrlPolicy, NavigationVerdicts) {
  using V = NavigationVerdict;
  struct Case {
    const char* name;
    // Each case sets just the fields it is about; the others keep the defaults of
    // NavigationRequest.
    NavigationRequest request;
    V verdict;
  };
  const std::vector<Case> cases = {
      {"the start page", {.url = "corvanite://app/index.html"}, V::kLoad},
      {"a reload of an own page", {.url = "corvanite://app/", .link_click = false}, V::kLoad},
      {"a look-alike host", {.url = "corvanite://app.evil/index.html"}, V::kRefuse},
      {"a plain link click away", {.url = "https://example.com", .link_click = true, .mouse_button = 1}, V::kRefuse},
      {"a script navigating away", {.url = "https://example.com"}, V::kRefuse},
      {"target _blank", {.url = "https://example.com", .new_window = true, .link_click = true, .mouse_button = 1},
       V::kOpenExternally},
      {"window.open", {.url = "mailto:a@b.c", .new_window = true}, V::kOpenExternally},
      {"ctrl click", {.url = "https://example.com", .link_click = true, .mouse_button = 1, .ctrl = true},
       V::kOpenExternally},
      {"shift click", {.url = "tel:123", .link_click = true, .mouse_button = 1, .shift = true}, V::kOpenExternally},
      {"ctrl with meta", {.url = "https://example.com", .link_click = true, .mouse_button = 1, .ctrl = true, .meta = true},
       V::kRefuse},
      {"_blank with alt", {.url = "https://example.com", .new_window = true, .mouse_button = 1, .alt = true},
       V::kRefuse},
      {"middle click", {.url = "https://example.com", .new_window = true, .link_click = true, .mouse_button = 2},
       V::kRefuse},
      {"_blank to a file", {.url = "file:///etc/passwd", .new_window = true, .mouse_button = 1}, V::kRefuse},
      {"a new window of an own page", {.url = "corvanite://app/index.html", .new_window = true}, V::kRefuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.request), c.verdict) << c.name;
}

}  // namespace
}  // namespace corvanite
