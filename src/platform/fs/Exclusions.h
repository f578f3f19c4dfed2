// The places a person excluded from every tool: nothing at or below them is walked, listed or
// removed, and a folder holding one is never removed whole. The list is set once at start-up
// (the stored setting plus --exclude) and read from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clarimond::platform {

// Replaces the list; each path absolute (relative or empty ones are ignored), trailing
// slashes trimmed.
void setExcludedPaths(const std::vector<std::string>& paths);
std::vector<std::string> excludedPaths();

// The list as it stands, for a walk to read once and check every entry against without a
// lock; null when nothing is excluded (the common case costs one load).
using ExclusionList = std::shared_ptr<const std::vector<std::string>>;
ExclusionList currentExclusions();

// True when path (absolute) is an excluded place or lies below one.
bool isExcludedPath(std::string_view path, const ExclusionList& list);
// True when an excluded place lies strictly below path: removing path whole would take it.
bool holdsExcludedPath(std::string_view path, const ExclusionList& list);
// Either of the two: what a walk passes by and a removal refuses.
inline bool touchesExcludedPath(std::string_view path, const ExclusionList& list) {
    return isExcludedPath(path, list) || holdsExcludedPath(path, list);
}
// The same against the list as it stands now.
inline bool isExcludedPath(std::string_view path) {
    return isExcludedPath(path, currentExclusions());
}
inline bool touchesExcludedPath(std::string_view path) {
    return touchesExcludedPath(path, currentExclusions());
}

// The reason a removal gives for an item it refused for the list (a string-table key).
inline constexpr const char* kExcludedFromEveryTool = "excluded from every tool";

}  // namespace clarimond::platform
