/*
 * Classifies addresses by their prefix and decides what becomes of a navigation. decide_navigation
 * tries the app's own pages first, then drops what cannot be opened outside, and only then weighs
 * window, button and modifier keys. Whatever no rule accepts is refused.
 */
#include "platform/url_policy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace corvanite {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  // Size first: std::equal would otherwise read past the end of a shorter text.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool is_openable_url(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"http://", "https://", "mailto:", "tel:"};
  return std::ranges::any_of(kPrefixes, [&](std::string_view prefix) {
    // Something must follow the prefix: "TEL:1" passes, a bare "tel:" does not.
    return starts_with_ignoring_case(url, prefix) && url.size() > prefix.size();
  });
}

bool is_app_page(std::string_view url) {
  // The origin must be followed by the path, so that "corvanite://app.evil" is not ours.
  return url.starts_with(kAppOrigin) && url.size() > kAppOrigin.size() && url[kAppOrigin.size()] == '/';
}

NavigationVerdict decide_navigation(const NavigationRequest& request) {
  // An app page wanted in a new window falls through and is refused below, its scheme not being
  // openable.
  if (is_app_page(request.url) && !request.new_window) return NavigationVerdict::kLoad;
  if (!is_openable_url(request.url) || request.meta || request.alt) return NavigationVerdict::kRefuse;
  const bool primary_or_none = request.mouse_button <= 1;
  if (request.new_window && primary_or_none) return NavigationVerdict::kOpenExternally;
  if (request.link_click && request.mouse_button == 1 && (request.ctrl || request.shift)) {
    return NavigationVerdict::kOpenExternally;
  }
  return NavigationVerdict::kRefuse;
}

}  // namespace corvanite
