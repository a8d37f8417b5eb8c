// Comparing paths as the file system resolves them: links followed where they exist,
// "." and ".." taken out. Reads the file system; safe from any thread.
#pragma once

#include <filesystem>

namespace corvanite {

// The path with every link of its existing part resolved; the path in its lexically
// normal form when it cannot be resolved.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// Whether `path` is `folder` or lies beneath it, compared component by component
// (so "/a/bc" is not beneath "/a/b").
bool is_at_or_under(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether `path` lies beneath `folder` and is not `folder` itself.
bool is_strictly_under(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace corvanite
