/*
 * Turns a result tree's ticked nodes into DeleteInfo lists for HelpToolCleanManager and finds the
 * node a DeleteInfo names. select passes every detail through selectTicked; resolve serves both
 * this file and the manager to get from a location back to its node; clean builds a manager over
 * the tree and starts it with the selection.
 */
#include "clean/CleanServices.h"

#include "clean/HelpToolCleanManager.h"

namespace clarimond {

void CleanServices::selectTicked(Selection& s, const CategoryInfo& category,
                                 const DetailInfo& detail) {
    if (!detail.children.empty()) {
        for (const auto& child : detail.children) {
            if (child->state != TickState::ticked) continue;
            DeleteInfo e{category.finder, detail.findex, child->findex};
            (child->canModify ? s.direct : s.helper).push_back(e);
        }
    } else if (detail.state == TickState::ticked) {
        DeleteInfo e{category.finder, detail.findex, std::nullopt};
        (detail.canModify ? s.direct : s.helper).push_back(e);
    }
}

CleanServices::Selection CleanServices::select(const std::vector<CategoryInfoPtr>& categories) {
    Selection s;
    for (const auto& category : categories)
        for (const auto& detail : category->details) selectTicked(s, *category, *detail);
    return s;
}

DetailInfoPtr CleanServices::resolve(const std::vector<CategoryInfoPtr>& categories,
                                     const DeleteInfo& entry) {
    // The category's finder equals its position while the tree is compacted; looking it up
    // by finder stays right even where a caller's list does not start at 0.
    CategoryInfoPtr category;
    // Fast path: in a compacted list, position ci holds the category whose finder is ci.
    if (entry.ci >= 0 && entry.ci < static_cast<int64_t>(categories.size()) &&
        categories[entry.ci]->finder == entry.ci)
        category = categories[entry.ci];
    // Fallback scan by finder: in a list whose categories have finders 3 and 4 there is no
    // position 3, so ci 3 is found here at index 0.
    for (size_t i = 0; !category && i < categories.size(); ++i)
        if (categories[i]->finder == entry.ci) category = categories[i];
    if (!category) return nullptr;
    auto byIndex = [](const std::vector<DetailInfoPtr>& list, int64_t findex) -> DetailInfoPtr {
        if (findex >= 0 && findex < static_cast<int64_t>(list.size()) &&
            list[findex]->findex == findex)
            return list[findex];
        for (const auto& d : list)
            if (d->findex == findex) return d;
        return nullptr;
    };
    DetailInfoPtr detail = byIndex(category->details, entry.di);
    // Without a child index the detail itself is meant; an unresolved detail leaves the child
    // unresolved too.
    if (!detail || !entry.childrenI) return detail;
    return byIndex(detail->children, *entry.childrenI);
}

std::shared_ptr<HelpToolCleanManager> CleanServices::clean(
    std::shared_ptr<CleanServiceProtocol> client, std::vector<CategoryInfoPtr> categories,
    int64_t moduleIndex) {
    auto manager = std::make_shared<HelpToolCleanManager>(std::move(client), std::move(categories),
                                                          moduleIndex);
    // The selection is read from the manager's list, which holds the same category pointers as the
    // caller's tree, so the caller's ticks are what get selected.
    manager->start(select(manager->categoryInfo));
    return manager;
}

}  // namespace clarimond
