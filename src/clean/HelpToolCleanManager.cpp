#include "clean/HelpToolCleanManager.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "clean/MultipleCleanService.h"
#include "helper/HelperProtocol.h"
#include "helper/PrivilegeHelper.h"
#include "helper/XPCUtil.h"
#include "platform/core/Path.h"
#include "platform/formats/Digest.h"
#include "platform/fs/FileSystem.h"
#include "platform/run/Dispatch.h"
#include "platform/run/Run.h"

namespace clarimond {

using platform::MainQueue;
using platform::PlistValue;

HelpToolCleanManager::HelpToolCleanManager(std::shared_ptr<CleanServiceProtocol> client,
                                           std::vector<CategoryInfoPtr> categories,
                                           int64_t moduleIndex)
    : cleanService(std::move(client)),
      categoryInfo(std::move(categories)),
      moduleIndex(moduleIndex),
      helperAvailable(
          [] { return PrivilegeHelper::shared().isHelperCurrent(XPCUtil::shared().label()); }) {}

void HelpToolCleanManager::start(const CleanServices::Selection& selection) {
    helpToolDeleteCategory = selection.helper;
    if (selection.helper.empty()) {
        runDirect(selection.direct);
    } else if (!selection.direct.empty()) {
        // The helper's half follows the direct one, so that what the direct half was denied
        // travels in the same request.
        doubleCleanMode = true;
        runDirect(selection.direct);
    } else {
        runHelper();
    }
}

namespace {

// The copies a duplicate group keeps, as the scan saw them. Read only by the removal thread
// once built; digests are cached there, each kept copy read once per clean.
struct KeptCopies {
    struct Copy {
        std::string path;
        std::optional<platform::ItemIdentity> identity;
        std::optional<std::string> digest;  // read at clean time; empty when unreadable
    };
    std::vector<Copy> copies;
    // The person left a copy unticked. When every copy is ticked, removing them all was the
    // choice, and there is nothing to confirm.
    bool oneWasKept = false;
};

std::string contentDigestNow(const std::string& path) {
    return platform::digestFile(path, platform::DigestAlgorithm::XXH3_128).hex;
}

// True when one kept copy is still the item the scan saw and holds the bytes twin holds now.
// Folders compare by identity only: their contents were compared by the scan.
bool confirmKept(KeptCopies& kept, const std::string& twin, bool folder) {
    std::optional<std::string> twinDigest;
    for (auto& copy : kept.copies) {
        // Unchanged since the scan where the scan recorded it, and still there in any case.
        auto now = platform::itemIdentityNoFollow(copy.path);
        if (!now || (copy.identity && !(*now == *copy.identity))) continue;
        if (now->type == platform::ItemIdentity::Type::Link) continue;
        if (folder) return true;
        if (!copy.digest) copy.digest = contentDigestNow(copy.path);
        if (copy.digest->empty()) continue;
        if (!twinDigest) twinDigest = contentDigestNow(twin);
        if (*copy.digest == *twinDigest) return true;
    }
    return false;
}

}  // namespace

platform::RemoveOutcome HelpToolCleanManager::removeEntry(
    const std::string& path, const std::shared_ptr<const platform::LocationAnchor>& location,
    const platform::ItemIdentity* identity) {
    if (!location)
        return identity ? platform::removeGuarded(path, *identity)
                        : platform::removeLastComponentNoFollow(path);
    // From the location down, and only while it is still the folder that was scanned.
    std::string relative;
    if (platform::isPathBelow(path, location->path)) {
        relative = path.substr(location->path.size() + (location->path == "/" ? 0 : 1));
    } else {
        platform::RemoveOutcome out;
        out.code = EINVAL;
        out.error = path + ": not below its location " + location->path;
        return out;
    }
    auto outcome = platform::removeBelowAnchor(*location, relative, identity);
    if (outcome.ok()) platform::removeTrashInfo(*location, relative);
    return outcome;
}

void HelpToolCleanManager::runDirect(const std::vector<DeleteInfo>& direct) {
    struct Item {
        DeleteInfo entry;
        DetailInfoPtr node;  // read only on the main queue
        std::string path;
        int64_t size = 0;
        std::shared_ptr<const platform::LocationAnchor> location;
        std::optional<platform::ItemIdentity> identity;
        std::shared_ptr<KeptCopies> kept;  // duplicates: what its group keeps
        bool folder = false;
        std::string error;
        bool denied = false;  // the user lacked the rights (EACCES, EPERM)
        bool attempted = false;
        // A folder that went only in part: what stayed beneath it, file by file, and the
        // bytes that did go.
        bool partial = false;
        std::vector<std::pair<std::string, int64_t>> remaining;
        int64_t partlyFreed = 0;
    };
    auto items = std::make_shared<std::vector<Item>>();
    for (const auto& entry : direct) {
        DetailInfoPtr node = CleanServices::resolve(categoryInfo, entry);
        if (!node) continue;
        Item item;
        item.entry = entry;
        item.node = node;
        item.path = node->url.path();
        item.size = node->size;
        item.location = node->location;
        item.identity = node->identity;
        item.folder = node->kind == DetailKind::Folder || node->kind == DetailKind::Package;
        items->push_back(std::move(item));
    }
    if (confirmKeptCopies) {
        // What the plan removes, folders with everything beneath: no kept copy lies there.
        std::set<std::string> planned, plannedFolders;
        for (const std::vector<DeleteInfo>* list :
             {&direct, &std::as_const(helpToolDeleteCategory)})
            for (const auto& entry : *list)
                if (DetailInfoPtr node = CleanServices::resolve(categoryInfo, entry)) {
                    planned.insert(node->url.path());
                    if (node->kind == DetailKind::Folder || node->kind == DetailKind::Package)
                        plannedFolders.insert(node->url.path());
                }
        auto goesWithPlan = [&](const std::string& path) {
            return planned.count(path) > 0 || platform::isInsideAny(path, plannedFolders);
        };
        std::map<std::pair<int64_t, int64_t>, std::shared_ptr<KeptCopies>> groups;
        for (auto& item : *items) {
            if (!item.entry.childrenI) continue;
            auto& kept = groups[{item.entry.ci, item.entry.di}];
            if (!kept) {
                kept = std::make_shared<KeptCopies>();
                DetailInfoPtr group = CleanServices::resolve(
                    categoryInfo, DeleteInfo{item.entry.ci, item.entry.di, std::nullopt});
                if (group)
                    for (const auto& member : group->children) {
                        if (member->state == TickState::ticked || member->removeFromCategory)
                            continue;
                        kept->oneWasKept = true;
                        if (!goesWithPlan(member->url.path()))
                            kept->copies.push_back({member->url.path(), member->identity, {}});
                    }
            }
            item.kept = kept;
        }
    }
    double step = direct.empty() ? 0 : 1.0 / static_cast<double>(direct.size());
    if (doubleCleanMode) step /= 2;
    auto self = shared_from_this();
    // Removal happens off the main queue so that a window never blocks on it.
    platform::globalQueue().async([self, items, step] {
        int64_t done = 0, freed = 0;
        for (auto& item : *items) {
            if (self->stop.stopRequested()) break;
            item.attempted = true;
            platform::RemoveOutcome outcome;
            if (item.kept && item.kept->oneWasKept &&
                !confirmKept(*item.kept, item.path, item.folder)) {
                // No copy of these bytes would be left: the kept one changed or went.
                outcome.changed = true;
                outcome.error = platform::kChangedSinceScan;
            } else {
                outcome = removeEntry(item.path, item.location,
                                      item.identity ? &*item.identity : nullptr);
            }
            item.error = outcome.error;
            item.denied = outcome.denied();
            if (item.error.empty()) {
                ++done;
                freed += item.size;
            } else if (item.folder && !outcome.changed && platform::isDirectoryPath(item.path)) {
                // One file that would not go does not make the whole folder stay: what went
                // is freed, and what stayed is named file by file.
                item.partial = true;
                int64_t left = 0;
                platform::DirectoryEnumerator walk(item.path, 0, self->stop);
                while (const platform::ResourceValues* v = walk.next()) {
                    if (v->isDirectory) continue;
                    item.remaining.emplace_back(v->path, v->fileSize);
                    left += v->fileSize;
                }
                item.partlyFreed = std::max<int64_t>(0, item.size - left);
                freed += item.partlyFreed;
            }
            if (self->throttle) {
                double fraction = static_cast<double>(done) /
                                  static_cast<double>(std::max<size_t>(1, items->size()));
                self->throttle->update(
                    platform::Progress{"Removing", done, freed, item.path, fraction});
            }
            if (self->cleanService) {
                bool ok = item.error.empty();
                MainQueue::shared().async([self, ok, size = item.size, path = item.path, step] {
                    if (ok) self->cleanService->processed(size, path);
                    self->cleanService->progress(step);
                });
            }
        }
        MainQueue::shared().async([self, items] {
            bool helper = false, helperKnown = false;
            for (const auto& item : *items) {
                if (!item.attempted) continue;
                if (item.error.empty()) {
                    item.node->removeFromCategory = true;
                    continue;
                }
                if (item.partial) {
                    // The folder stays in the tree with what it still holds.
                    self->partlyFreed += item.partlyFreed;
                    item.node->size = std::max<int64_t>(0, item.size - item.partlyFreed);
                }
                if (item.denied && !self->stop.stopRequested()) {
                    if (!helperKnown) {
                        helper = self->helperAvailable ? self->helperAvailable() : false;
                        helperKnown = true;
                    }
                    if (helper) {
                        // What the user may not remove goes to the privileged helper, in
                        // this same clean.
                        self->helpToolDeleteCategory.push_back(item.entry);
                        self->passedToHelper.push_back(item.path);
                        continue;
                    }
                }
                self->errors[item.entry.ci].push_back(item.entry.di);
                std::string reason = item.error;
                if (item.denied)
                    reason +=
                        "; `clarimond helper install` would let the privileged helper "
                        "remove it";
                if (item.partial && !item.remaining.empty()) {
                    // The message names the folder; each file left is named with the cause.
                    std::string cause = reason;
                    if (cause.rfind(item.path + ": ", 0) == 0)
                        cause = cause.substr(item.path.size() + 2);
                    for (const auto& [path, size] : item.remaining)
                        self->leftBehind.push_back({item.entry.ci, path, size, cause});
                    continue;
                }
                self->leftBehind.push_back({item.entry.ci, item.path,
                                            item.partial ? item.size - item.partlyFreed : item.size,
                                            reason});
            }
            bool helperHalf = !self->helpToolDeleteCategory.empty();
            if (helperHalf) self->doubleCleanMode = true;
            self->completeHalf();
            if (helperHalf) self->runHelper();
        });
    });
}

void HelpToolCleanManager::runHelper() {
    if (stop.stopRequested()) {
        helperHalfDone_ = true;
        auto self = shared_from_this();
        MainQueue::shared().async([self] { self->completeHalf(); });
        return;
    }
    // Each path travels once (two entries for one file share its answer), in requests
    // that stay well below the largest frame the helper accepts.
    std::vector<PlistValue::Dict> requests(1);
    size_t bytes = 0;
    std::set<std::string> sent;
    for (const auto& entry : helpToolDeleteCategory) {
        DetailInfoPtr node = CleanServices::resolve(categoryInfo, entry);
        if (!node) continue;
        node->removeFromCategory = true;
        std::string path = node->url.path();
        if (!sent.insert(path).second) continue;
        PlistValue location = PlistValue::array();
        location.append(PlistValue(static_cast<long long>(entry.ci)));
        location.append(PlistValue(static_cast<long long>(entry.di)));
        if (entry.childrenI) location.append(PlistValue(static_cast<long long>(*entry.childrenI)));
        // The helper, too, removes the item only while it is what the scan saw.
        if (node->identity) location.append(entryIdentityValue(*node->identity));
        size_t cost = path.size() + 160;
        if (bytes + cost > kHelperRequestBytes && !requests.back().empty()) {
            requests.emplace_back();
            bytes = 0;
        }
        bytes += cost;
        requests.back().emplace_back(path, location);
    }
    pendingHelperRequests_ = requests.size();
    for (const auto& request : requests)
        XPCUtil::shared().operationWithFolder(request, shared_from_this(), kHelperRemoveFiles,
                                              moduleIndex);
}

void HelpToolCleanManager::applyHelperResult(const PlistValue::Dict& folders) {
    // Only what the helper confirms (status 1) stays marked; an entry it did not answer for
    // is still on disk as far as anyone knows. Entries sharing a path share its answer.
    std::set<std::string> removed;
    for (const auto& [path, value] : folders) {
        const PlistValue::Array* list = value.asArray();
        if (!list || list->size() < 3) continue;
        if (list->back().asInteger().value_or(-1) == 1) removed.insert(path);
    }
    for (const auto& entry : helpToolDeleteCategory) {
        DetailInfoPtr node = CleanServices::resolve(categoryInfo, entry);
        if (!node) continue;
        if (removed.count(node->url.path())) continue;
        node->removeFromCategory = false;
        errors[entry.ci].push_back(entry.di);
        std::string reason =
            helperError_.empty() ? "the privileged helper could not remove it" : helperError_;
        if (node->identity) {
            auto now = platform::itemIdentityNoFollow(node->url.path());
            if (now && !(*now == *node->identity)) reason = platform::kChangedSinceScan;
        }
        leftBehind.push_back({entry.ci, node->url.path(), node->size, reason});
    }
}

void HelpToolCleanManager::undoHelperMarks(const std::string& reason) {
    for (const auto& entry : helpToolDeleteCategory) {
        DetailInfoPtr node = CleanServices::resolve(categoryInfo, entry);
        if (!node) continue;
        node->removeFromCategory = false;
        errors[entry.ci].push_back(entry.di);
        leftBehind.push_back({entry.ci, node->url.path(), node->size, reason});
    }
}

void HelpToolCleanManager::installFailWithError(const std::string& error, int64_t) {
    auto self = shared_from_this();
    MainQueue::shared().async([self, error] {
        if (self->helperHalfDone_) return;
        if (self->helperError_.empty())
            self->helperError_ = error.empty() ? "the privileged helper is not available" : error;
        self->helperReplyArrived();
    });
}

void HelpToolCleanManager::processedWithUrl(const std::string&, int64_t, int64_t) {}

void HelpToolCleanManager::finishedWithResult(bool, const PlistValue::Dict& folders, int64_t) {
    auto self = shared_from_this();
    MainQueue::shared().async([self, folders] {
        if (self->helperHalfDone_) return;
        self->helperAnswers_.insert(self->helperAnswers_.end(), folders.begin(), folders.end());
        self->helperReplyArrived();
    });
}

void HelpToolCleanManager::helperReplyArrived() {
    if (pendingHelperRequests_ > 1) {
        --pendingHelperRequests_;
        return;
    }
    pendingHelperRequests_ = 0;
    helperHalfDone_ = true;
    applyHelperResult(helperAnswers_);
    completeHalf();
}

void HelpToolCleanManager::completeHalf() {
    ++finshDoneCount;
    if (doubleCleanMode && finshDoneCount < 2) return;
    if (finshDoneCount > (doubleCleanMode ? 2 : 1)) return;
    auto [count, bytes] = compactTree();
    finished(categoryInfo, count, bytes + static_cast<double>(partlyFreed));
}

std::pair<int64_t, double> HelpToolCleanManager::compactTree() {
    if (isMultipleClean) return MultipleCleanService::compact(categoryInfo);
    int64_t count = 0;
    double bytes = 0;
    std::stable_sort(categoryInfo.begin(), categoryInfo.end(),
                     [](const auto& a, const auto& b) { return a->finder < b->finder; });
    auto renumber = [](std::vector<DetailInfoPtr>& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            list[i]->findex = static_cast<int64_t>(i);
            list[i]->hashValue = static_cast<int64_t>(i);
        }
    };
    for (const auto& category : categoryInfo) {
        auto& details = category->details;
        std::stable_sort(details.begin(), details.end(),
                         [](const auto& a, const auto& b) { return a->findex < b->findex; });
        for (size_t i = details.size(); i-- > 0;) {
            auto& d = details[i];
            if (d->removeFromCategory) {
                bytes += static_cast<double>(d->size);
                ++count;
                details.erase(details.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            auto& children = d->children;
            for (size_t k = children.size(); k-- > 0;) {
                if (!children[k]->removeFromCategory) continue;
                bytes += static_cast<double>(children[k]->size);
                ++count;
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(k));
            }
            renumber(children);
        }
        renumber(details);
    }
    size_t before = categoryInfo.size();
    std::erase_if(categoryInfo,
                  [](const auto& c) { return c->removeCategory && c->details.empty(); });
    if (categoryInfo.size() != before)
        for (size_t i = 0; i < categoryInfo.size(); ++i)
            categoryInfo[i]->finder = static_cast<int64_t>(i);
    return {count, bytes};
}

void HelpToolCleanManager::finished(const std::vector<CategoryInfoPtr>& categories, int64_t count,
                                    double bytes) {
    // The clean ends here. A run's client holds its manager until then; letting the client go
    // breaks that cycle (self keeps this manager alive until the call returns).
    auto self = shared_from_this();
    auto client = std::move(cleanService);
    cleanService = nullptr;
    if (client) client->finished(categories, count, bytes);
}

void HelpToolCleanManager::processed(int64_t size, const std::string& path) {
    if (cleanService) cleanService->processed(size, path);
}

void HelpToolCleanManager::progress(double increment) {
    if (cleanService) cleanService->progress(doubleCleanMode ? increment / 2 : increment);
}

}  // namespace clarimond
