#include "platform/fs/Exclusions.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/core/Path.h"
#include "platform/fs/NoFollowRemove.h"

namespace clarimond::platform {

namespace {

using List = std::vector<std::string>;

std::mutex gMutex;
std::shared_ptr<const List> gList;
// Most runs exclude nothing: the walkers' per-entry check is then one load.
std::atomic<bool> gAny{false};

std::shared_ptr<const List> current() {
    if (!gAny.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard lock(gMutex);
    return gList;
}

}  // namespace

void setExcludedPaths(const std::vector<std::string>& paths) {
    auto list = std::make_shared<List>();
    for (auto p : paths) {
        trimTrailingSlashes(p);
        if (!p.empty() && p[0] == '/') list->push_back(std::move(p));
    }
    std::lock_guard lock(gMutex);
    gAny.store(!list->empty(), std::memory_order_release);
    gList = std::move(list);
}

std::vector<std::string> excludedPaths() {
    auto list = current();
    return list ? *list : List{};
}

bool isExcludedPath(const std::string& path) {
    auto list = current();
    if (!list) return false;
    std::string p = withoutTrailingSlashes(path);
    for (const auto& e : *list)
        if (p == e || isPathBelow(p, e)) return true;
    return false;
}

bool holdsExcludedPath(const std::string& path) {
    auto list = current();
    if (!list) return false;
    std::string p = withoutTrailingSlashes(path);
    for (const auto& e : *list)
        if (isPathBelow(e, p)) return true;
    return false;
}

}  // namespace clarimond::platform
