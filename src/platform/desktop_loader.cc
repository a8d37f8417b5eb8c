#include "platform/desktop_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace corvanite {
namespace {

constexpr const char* kModuleFile = "corvanite-desktop.so";
constexpr const char* kEntryPoint = "corvanite_run_desktop_window";
// Where an installed executable finds the module, relative to its own folder.
constexpr const char* kInstalledModuleDir = "../" CORVANITE_MODULE_DIR;

// The module beside the executable (a build folder), else in its installed place.
std::filesystem::path module_path(const std::filesystem::path& executable_folder) {
  const std::filesystem::path beside = executable_folder / kModuleFile;
  std::error_code error;
  if (std::filesystem::exists(beside, error)) return beside;
  return (executable_folder / kInstalledModuleDir / kModuleFile).lexically_normal();
}

int refuse(const std::string& why) {
  std::fprintf(stderr,
               "error: cannot open the Corvanite window: %s "
               "(run `corvanite --serve` to use Corvanite from a browser)\n",
               why.c_str());
  return 101;
}

}  // namespace

int run_desktop_window(HostedApp& app) {
  // Found from the executable itself, wherever it was started from.
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return refuse("the program's own folder is unknown: " + error.message());
  const std::string module = module_path(executable.parent_path()).string();
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return refuse(::dlerror());
  auto* entry = reinterpret_cast<decltype(&corvanite_run_desktop_window)>(::dlsym(handle, kEntryPoint));
  if (entry == nullptr) return refuse(::dlerror());
  // The module stays loaded until the process ends: the window's libraries keep
  // threads and handlers of their own.
  return entry(&app);
}

}  // namespace corvanite
