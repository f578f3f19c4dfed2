/*
 * Keeps the process-wide exclusion list as an immutable shared vector, which setExcludedPaths
 * swaps under a mutex. Readers take a snapshot through currentExclusions and match paths against
 * it without locking. gAny lets them skip the mutex altogether while the list is empty.
 */
#include "platform/fs/Exclusions.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/core/Path.h"

namespace clarimond::platform {

namespace {

std::mutex gMutex;
ExclusionList gList;
// Most runs exclude nothing: the check is then one load.
std::atomic<bool> gAny{false};

// path without its trailing slashes ("/" stays), as the list holds its places.
std::string_view trimmed(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// True when path lies strictly below folder (both trimmed, absolute).
bool below(std::string_view path, std::string_view folder) {
    // Every absolute path except "/" itself lies below the root.
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    // A slash must follow the folder's text, so "/a/b" is below "/a", while "/ab" and "/a" itself
    // are not.
    return path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder &&
           path[folder.size()] == '/';
}

}  // namespace

void setExcludedPaths(const std::vector<std::string>& paths) {
    auto list = std::make_shared<std::vector<std::string>>();
    for (auto p : paths) {
        trimTrailingSlashes(p);
        if (!p.empty() && p[0] == '/') list->push_back(std::move(p));
    }
    std::lock_guard lock(gMutex);
    // gAny is stored under the lock with release order, so a reader that sees true and then locks
    // gets a list at least this new.
    gAny.store(!list->empty(), std::memory_order_release);
    gList = std::move(list);
}

ExclusionList currentExclusions() {
    if (!gAny.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard lock(gMutex);
    return gList;
}

std::vector<std::string> excludedPaths() {
    auto list = currentExclusions();
    return list ? *list : std::vector<std::string>{};
}

bool isExcludedPath(std::string_view path, const ExclusionList& list) {
    if (!list) return false;
    path = trimmed(path);
    for (const auto& e : *list)
        if (path == e || below(path, e)) return true;
    return false;
}

bool holdsExcludedPath(std::string_view path, const ExclusionList& list) {
    if (!list) return false;
    path = trimmed(path);
    for (const auto& e : *list)
        if (below(e, path)) return true;
    return false;
}

}  // namespace clarimond::platform
