/*
 * Checks an address against the URL policy before handing it to GIO, and returns a refusal or a
 * failed launch as error text.
 */
#include "platform/desktop/url_opener.h"

#include <gio/gio.h>

#include "platform/url_policy.h"

namespace corvanite {

std::expected<void, std::string> open_with_system(std::string_view url) {
  if (!is_openable_url(url)) {
    return std::unexpected(std::string("Only http, https, mailto and tel links can be opened"));
  }
  // A string_view need not end in a null byte, which the C call requires.
  const std::string address(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    std::string why = "Could not open " + address + ": " + (error ? error->message : "no handler");
    g_clear_error(&error);
    return std::unexpected(why);
  }
  return {};
}

}  // namespace corvanite
