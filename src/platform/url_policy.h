// Which addresses the desktop window loads, which it hands to the system's URL
// handler, and which it refuses. Pure functions, safe from any thread.
#pragma once

#include <string_view>

namespace corvanite {

// The scheme and host under which the window serves the embedded front end.
inline constexpr std::string_view kAppScheme = "corvanite";
inline constexpr std::string_view kAppOrigin = "corvanite://app";
inline constexpr std::string_view kAppStartPage = "corvanite://app/index.html";

// http, https, mailto and tel addresses: the only ones opened outside the app.
bool is_openable_url(std::string_view url);

// An address of the app's own pages (corvanite://app/...).
bool is_app_page(std::string_view url);

struct NavigationRequest {
  std::string_view url;
  bool new_window = false;     // target="_blank", window.open or a new-window request
  bool link_click = false;     // the user clicked a link
  unsigned mouse_button = 0;   // 0 none, 1 primary, 2 middle, 3 secondary
  bool ctrl = false, shift = false, meta = false, alt = false;
};

enum class NavigationVerdict { kLoad, kOpenExternally, kRefuse };

// The app's own pages load in place; a new-window request, or a primary click with
// Ctrl or Shift on a link, for an openable address goes to the system's handler
// (never with Meta or Alt held); every other navigation is refused.
NavigationVerdict decide_navigation(const NavigationRequest& request);

}  // namespace corvanite
