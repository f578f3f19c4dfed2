// The places a person excluded from every tool: nothing at or below them is walked, listed or
// removed, and a folder holding one is never removed whole. The list is set once at start-up
// (the stored setting plus --exclude) and read from any thread.
#pragma once

#include <string>
#include <vector>

namespace clarimond::platform {

// Replaces the list; each path absolute (relative or empty ones are ignored), trailing
// slashes trimmed.
void setExcludedPaths(const std::vector<std::string>& paths);
std::vector<std::string> excludedPaths();

// True when path (absolute) is an excluded place or lies below one.
bool isExcludedPath(const std::string& path);
// True when an excluded place lies strictly below path: removing path whole would take it.
bool holdsExcludedPath(const std::string& path);
// Either of the two: what a walk passes by and a removal refuses.
inline bool touchesExcludedPath(const std::string& path) {
    return isExcludedPath(path) || holdsExcludedPath(path);
}

// The reason a removal gives for an item it refused for the list (a string-table key).
inline constexpr const char* kExcludedFromEveryTool = "excluded from every tool";

}  // namespace clarimond::platform
