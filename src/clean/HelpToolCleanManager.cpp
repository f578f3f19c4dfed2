#include "clean/HelpToolCleanManager.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "clean/MultipleCleanService.h"
#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/Dispatch.h"
#include "platform/FileSystem.h"
#include "platform/Run.h"

namespace clarimond {

using platform::MainQueue;
using platform::PlistValue;

HelpToolCleanManager::HelpToolCleanManager(std::shared_ptr<CleanServiceProtocol> client,
                                           std::vector<CategoryInfoPtr> categories,
                                           int64_t moduleIndex)
    : cleanService(std::move(client)),
      categoryInfo(std::move(categories)),
      moduleIndex(moduleIndex) {}

void HelpToolCleanManager::start(const CleanServices::Selection& selection) {
    helpToolDeleteCategory = selection.helper;
    if (selection.helper.empty()) {
        runDirect(selection.direct);
    } else if (!selection.direct.empty()) {
        doubleCleanMode = true;
        runDirect(selection.direct);
        runHelper();
    } else {
        runHelper();
    }
}

void HelpToolCleanManager::runDirect(const std::vector<DeleteInfo>& direct) {
    struct Item {
        DeleteInfo entry;
        DetailInfoPtr node;  // read only on the main queue
        std::string path;
        int64_t size = 0;
        std::string error;
        bool attempted = false;
    };
    auto items = std::make_shared<std::vector<Item>>();
    for (const auto& entry : direct) {
        DetailInfoPtr node = CleanServices::resolve(categoryInfo, entry);
        if (node) items->push_back({entry, node, node->url.path(), node->size, {}, false});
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
            item.error = platform::removeItem(item.path);
            if (item.error.empty()) {
                ++done;
                freed += item.size;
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
            for (const auto& item : *items) {
                if (!item.attempted) continue;
                if (item.error.empty()) {
                    item.node->removeFromCategory = true;
                } else {
                    self->errors[item.entry.ci].push_back(item.entry.di);
                    self->leftBehind.push_back({item.entry.ci, item.path, item.size, item.error});
                }
            }
            self->completeHalf();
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
    PlistValue::Dict request;
    for (const auto& entry : helpToolDeleteCategory) {
        DetailInfoPtr node = CleanServices::resolve(categoryInfo, entry);
        if (!node) continue;
        node->removeFromCategory = true;
        PlistValue location = PlistValue::array();
        location.append(PlistValue(static_cast<long long>(entry.ci)));
        location.append(PlistValue(static_cast<long long>(entry.di)));
        if (entry.childrenI) location.append(PlistValue(static_cast<long long>(*entry.childrenI)));
        std::string path = node->url.path();
        auto same = std::find_if(request.begin(), request.end(),
                                 [&](const auto& kv) { return kv.first == path; });
        if (same != request.end())
            same->second = location;
        else
            request.emplace_back(path, location);
    }
    XPCUtil::shared().operationWithFolder(request, shared_from_this(), kHelperRemoveFiles,
                                          moduleIndex);
}

void HelpToolCleanManager::applyHelperResult(const PlistValue::Dict& folders) {
    // Only what the helper confirms (status 1) stays marked; an entry it did not answer for
    // is still on disk as far as anyone knows.
    std::set<std::tuple<int64_t, int64_t, int64_t>> removed;
    for (const auto& [path, value] : folders) {
        const PlistValue::Array* list = value.asArray();
        if (!list || list->size() < 3) continue;
        std::vector<int64_t> n;
        for (const auto& v : *list) n.push_back(v.asInteger().value_or(-1));
        if (n.back() != 1) continue;
        int64_t child = n.size() >= 4 ? n[2] : -1;
        removed.insert({n[0], n[1], child});
    }
    for (const auto& entry : helpToolDeleteCategory) {
        DetailInfoPtr node = CleanServices::resolve(categoryInfo, entry);
        if (!node) continue;
        if (removed.count({entry.ci, entry.di, entry.childrenI.value_or(-1)})) continue;
        node->removeFromCategory = false;
        errors[entry.ci].push_back(entry.di);
        leftBehind.push_back(
            {entry.ci, node->url.path(), node->size, "the privileged helper could not remove it"});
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
        self->helperHalfDone_ = true;
        self->undoHelperMarks(error.empty() ? "the privileged helper is not available" : error);
        self->completeHalf();
    });
}

void HelpToolCleanManager::processedWithUrl(const std::string&, int64_t, int64_t) {}

void HelpToolCleanManager::finishedWithResult(bool, const PlistValue::Dict& folders, int64_t) {
    auto self = shared_from_this();
    MainQueue::shared().async([self, folders] {
        if (self->helperHalfDone_) return;
        self->helperHalfDone_ = true;
        self->applyHelperResult(folders);
        self->completeHalf();
    });
}

void HelpToolCleanManager::completeHalf() {
    ++finshDoneCount;
    if (doubleCleanMode && finshDoneCount < 2) return;
    if (finshDoneCount > (doubleCleanMode ? 2 : 1)) return;
    auto [count, bytes] = compactTree();
    finished(categoryInfo, count, bytes);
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
    if (cleanService) cleanService->finished(categories, count, bytes);
}

void HelpToolCleanManager::processed(int64_t size, const std::string& path) {
    if (cleanService) cleanService->processed(size, path);
}

void HelpToolCleanManager::progress(double increment) {
    if (cleanService) cleanService->progress(doubleCleanMode ? increment / 2 : increment);
}

}  // namespace clarimond
