/*
 * Picks, plans and compacts the clean of result trees in which one file can be listed under
 * several categories. select decides what goes to the direct half and what to the helper. plan
 * records every category's finder and title, then adds the direct entries before the helper ones.
 * start hands the plan to startClean with multipleClean set. compact works on the marks the clean
 * leaves: it gathers the marked paths into a map so that each path counts once, gathers the
 * folders that went, and then prunes every listing that is gone and rebuilds the sizes and states
 * of the groups that remain.
 */
#include "clean/MultipleCleanService.h"

#include <map>
#include <set>
#include <string>

#include "clean/HelpToolCleanManager.h"
#include "platform/core/FileURL.h"
#include "platform/core/Path.h"

namespace clarimond {

CleanServices::Selection MultipleCleanService::select(
    const std::vector<CategoryInfoPtr>& categories, Entry entry) {
    CleanServices::Selection s;
    // For similar images, a ticked detail goes to the direct half when canModify is set and to the
    // helper otherwise. Children are never looked at, and the same findex is not skipped when it
    // appears again.
    if (entry == Entry::SimilarImages) {
        for (const auto& category : categories)
            for (const auto& detail : category->details) {
                if (detail->state != TickState::ticked) continue;
                DeleteInfo e{category->finder, detail->findex, std::nullopt};
                (detail->canModify ? s.direct : s.helper).push_back(e);
            }
        return s;
    }
    // A findex is claimed by its first listing whether or not that listing is ticked, so a later
    // ticked listing of the same findex is not selected.
    std::set<int64_t> taken;
    for (const auto& category : categories)
        for (const auto& detail : category->details)
            if (taken.insert(detail->findex).second)
                CleanServices::selectTicked(s, *category, *detail);
    return s;
}

CleanPlan MultipleCleanService::plan(const std::vector<CategoryInfoPtr>& categories,
                                     int64_t moduleIndex, Entry entry) {
    CleanPlan plan;
    plan.moduleIndex = moduleIndex;
    // Only the Duplicates entry asks for kept copies to be confirmed before a twin goes.
    plan.confirmKeptCopies = entry == Entry::Duplicates;
    for (const auto& c : categories) plan.categories.push_back({c->finder, c->title});
    auto add = [&](const DeleteInfo& e, bool helper) { plan.add(categories, e, helper); };
    auto selection = select(categories, entry);
    // Direct entries are added first, then helper entries, so the plan keeps the order of the
    // selection.
    for (const auto& e : selection.direct) add(e, false);
    for (const auto& e : selection.helper) add(e, true);
    return plan;
}

platform::RunHandlePtr MultipleCleanService::start(CleanPlan plan,
                                                   std::vector<CategoryInfoPtr> categories,
                                                   platform::RunObserver<CleanReport> observer) {
    return startClean(std::move(plan), std::move(categories), std::move(observer),
                      /*multipleClean=*/true);
}

std::pair<int64_t, double> MultipleCleanService::compact(std::vector<CategoryInfoPtr>& categories) {
    // Every marked node of every category, by path: a file listed twice counts once.
    std::map<std::string, int64_t> removed;
    for (const auto& category : categories)
        for (const auto& d : category->details) {
            // emplace keeps the first size seen for a path, so a second listing neither replaces
            // it nor adds to it.
            if (d->removeFromCategory) removed.emplace(d->url.path(), d->size);
            for (const auto& c : d->children)
                if (c->removeFromCategory) removed.emplace(c->url.path(), c->size);
        }
    // The plan removes a file once, under its first listing; its other listings go too, and
    // so does whatever lay inside a removed folder.
    std::set<std::string> removedFolders;
    for (const auto& category : categories)
        for (const auto& d : category->details) {
            // A childless detail counts as a removed folder only when it is not a File. A detail
            // that has children adds only its marked children here.
            if (d->children.empty() && d->removeFromCategory && d->kind != DetailKind::File)
                removedFolders.insert(d->url.path());
            for (const auto& c : d->children)
                if (c->removeFromCategory && c->kind != DetailKind::File)
                    removedFolders.insert(c->url.path());
        }
    auto insideRemovedFolder = [&removedFolders](const std::string& path) {
        return platform::isInsideAny(path, removedFolders);
    };
    // A node is gone when it is marked itself, when any listing of its path was marked, or when it
    // lies under a removed folder.
    auto gone = [&](const auto& node) {
        return node->removeFromCategory || removed.count(node->url.path()) > 0 ||
               insideRemovedFolder(node->url.path());
    };
    for (const auto& category : categories) {
        auto& details = category->details;
        // The loop walks backwards, so erasing at i leaves the indices still to be visited where
        // they were.
        for (size_t i = details.size(); i-- > 0;) {
            const auto& d = details[i];
            // A leaf is dropped when it is gone, but a group is dropped only when the group itself
            // is marked. For example, a group with children of 10, 20 and 30 bytes that loses the
            // 20-byte child stays in the list with size 40.
            if (d->children.empty() ? gone(d) : d->removeFromCategory) {
                details.erase(details.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (d->children.empty()) continue;
            std::erase_if(d->children, gone);
            int64_t size = 0;
            for (const auto& c : d->children) size += c->size;
            d->size = size;
            d->state = derivedState(d->children);
        }
    }
    double bytes = 0;
    // A 100-byte file listed both in "All" and in its type category adds one path and 100 bytes,
    // not 2 and 200.
    for (const auto& [path, size] : removed) bytes += static_cast<double>(size);
    return {static_cast<int64_t>(removed.size()), bytes};
}

}  // namespace clarimond
