#include "platform/desktop_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

namespace corvanite {
namespace {

constexpr const char* kModuleFile = "corvanite-desktop.so";
// Where an installed executable finds the module, relative to its own folder.
constexpr const char* kInstalledModuleDir = "../" CORVANITE_MODULE_DIR;

// The module beside the executable (a build folder), else in its installed place.
std::filesystem::path module_path(const std::filesystem::path& executable_folder) {
  const std::filesystem::path beside = executable_folder / kModuleFile;
  std::error_code error;
  if (std::filesystem::exists(beside, error)) return beside;
  return (executable_folder / kInstalledModuleDir / kModuleFile).lexically_normal();
}

// The module's entry point `name`, the module loaded first; the error says why not.
// The module stays loaded until the process ends: the window's libraries keep
// threads and handlers of their own.
std::expected<void*, std::string> module_entry(const char* name) {
  // Found from the executable itself, wherever it was started from.
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("the program's own folder is unknown: " + error.message());
  const std::string module = module_path(executable.parent_path()).string();
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(std::string(::dlerror()));
  void* entry = ::dlsym(handle, name);
  if (entry == nullptr) return std::unexpected(std::string(::dlerror()));
  return entry;
}

int refuse(const std::string& why) {
  std::fprintf(stderr,
               "error: cannot open the Corvanite window: %s "
               "(run `corvanite --serve` to use Corvanite from a browser)\n",
               why.c_str());
  return 101;
}

}  // namespace

int run_desktop_window(HostedApp& app, InstanceListener* instance) {
  const auto entry = module_entry("corvanite_run_desktop_window");
  if (!entry) return refuse(entry.error());
  return reinterpret_cast<decltype(&corvanite_run_desktop_window)>(*entry)(&app, instance);
}

bool show_desktop_message(const std::string& primary, const std::string& secondary) {
  const auto entry = module_entry("corvanite_show_desktop_message");
  if (!entry) return false;
  return reinterpret_cast<decltype(&corvanite_show_desktop_message)>(*entry)(primary.c_str(), secondary.c_str()) == 0;
}

}  // namespace corvanite
