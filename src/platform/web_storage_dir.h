// Where the desktop window keeps its website data (the page's local storage):
// "webview" under the data directory. Safe from any thread; reads the environment.
#pragma once

#include <filesystem>
#include <optional>

namespace corvanite {

// CORVANITE_DATA_DIR when present, else ".corvanite" in the home folder ($HOME when
// set and not empty, else the password database). Nothing when neither is known:
// the window then keeps its website data in memory only.
std::optional<std::filesystem::path> web_storage_dir();

}  // namespace corvanite
