/*
 * Builds a CleanPlan from the ticked nodes of a result tree, keeps its per-category counts in step
 * as entries are added or dropped, and runs it through HelpToolCleanManager. forEachTicked decides
 * which nodes count, so tickedTotals and fromTicked always agree on what a click would plan.
 * startClean hands the manager each entry's DeleteInfo, split by viaHelper, and turns the
 * manager's finish into a Completion posted on the main queue.
 */
#include "clean/CleanPlan.h"

#include <algorithm>

#include "clean/CleanServices.h"
#include "clean/HelpToolCleanManager.h"

namespace clarimond {

namespace {

// Calls f(category, detail, child) for each ticked entry, in tree order; child is null for a
// detail without children.
template <typename F>
void forEachTicked(const std::vector<CategoryInfoPtr>& categories, F&& f) {
    for (const auto& c : categories)
        for (const auto& d : c->details) {
            // A detail with children is never planned itself, even when ticked; only its ticked
            // children are.
            if (!d->children.empty()) {
                for (const auto& child : d->children)
                    if (child->state == TickState::ticked) f(*c, *d, child.get());
            } else if (d->state == TickState::ticked) {
                f(*c, *d, nullptr);
            }
        }
}

}  // namespace

std::pair<int64_t, int64_t> CleanPlan::tickedTotals(
    const std::vector<CategoryInfoPtr>& categories) {
    int64_t count = 0, bytes = 0;
    forEachTicked(categories,
                  [&](const CategoryInfo&, const DetailInfo& d, const DetailInfo* child) {
                      ++count;
                      // A child's size counts, not its parent's: two ticked children of 100 and
                      // 300 bytes give {2, 400}, whatever the detail's own size.
                      bytes += child ? child->size : d.size;
                  });
    return {count, bytes};
}

void CleanPlan::add(const std::vector<CategoryInfoPtr>& tree, const DeleteInfo& where,
                    bool helper) {
    DetailInfoPtr d = CleanServices::resolve(tree, where);
    // A location that no longer resolves is skipped, so category counts always match the entries
    // actually added.
    if (!d) return;
    PlanEntry entry;
    entry.where = where;
    entry.path = d->url.path();
    entry.size = d->size;
    entry.category = where.ci;
    entry.viaHelper = helper;
    entry.isDirectory = d->kind == DetailKind::Folder || d->kind == DetailKind::Package;
    entry.location = d->location;
    entry.identity = d->identity;
    // Every PlanCategory with this finder is counted; when none matches, categoryTitle stays
    // empty.
    for (auto& pc : categories)
        if (pc.finder == where.ci) {
            entry.categoryTitle = pc.title;
            ++pc.count;
            pc.bytes += d->size;
            if (helper) ++pc.viaHelper;
        }
    entries.push_back(std::move(entry));
}

void CleanPlan::dropEntries(const std::function<bool(const PlanEntry&)>& drop) {
    // Undoes add's bookkeeping for each dropped entry; dropping a 4096-byte helper entry of finder
    // 2 lowers that category's count by 1, bytes by 4096 and viaHelper by 1.
    std::erase_if(entries, [&](const PlanEntry& e) {
        if (!drop(e)) return false;
        for (auto& pc : categories)
            if (pc.finder == e.category) {
                --pc.count;
                pc.bytes -= e.size;
                if (e.viaHelper) --pc.viaHelper;
            }
        return true;
    });
}

CleanPlan CleanPlan::fromTicked(const std::vector<CategoryInfoPtr>& categories,
                                int64_t moduleIndex) {
    CleanPlan plan;
    plan.moduleIndex = moduleIndex;
    for (const auto& c : categories) plan.categories.push_back({c->finder, c->title});
    // The helper flag is the reverse of canModify: a node the user may not modify is planned for
    // the helper.
    auto add = [&](const DeleteInfo& e, bool helper) { plan.add(categories, e, helper); };
    // Tree order, whoever removes the entry.
    forEachTicked(categories,
                  [&](const CategoryInfo& c, const DetailInfo& d, const DetailInfo* child) {
                      if (child)
                          add(DeleteInfo{c.finder, d.findex, child->findex}, !child->canModify);
                      else
                          add(DeleteInfo{c.finder, d.findex, std::nullopt}, !d.canModify);
                  });
    return plan;
}

void tickCategories(FeatureInfo& feature, const std::vector<int64_t>& chosen) {
    for (size_t i = 0; i < feature.categoryInfo.size(); ++i) {
        const auto& c = feature.categoryInfo[i];
        // An empty chosen ticks every category; otherwise a category is ticked only when its
        // finder is listed.
        bool on =
            chosen.empty() || std::find(chosen.begin(), chosen.end(), c->finder) != chosen.end();
        updateSelection(feature, tickedIf(on), static_cast<int64_t>(i), -1, -1, false, false);
    }
}

void CleanPlan::withoutHelper() {
    useHelper = false;
    // Counts and bytes stay; only the helper split is cleared, so startClean later sends every
    // entry direct.
    for (auto& e : entries) e.viaHelper = false;
    for (auto& c : categories) c.viaHelper = 0;
}

int64_t CleanPlan::bytes() const {
    int64_t n = 0;
    for (const auto& e : entries) n += e.size;
    return n;
}

int64_t CleanPlan::viaHelperCount() const {
    int64_t n = 0;
    for (const auto& e : entries) n += e.viaHelper ? 1 : 0;
    return n;
}

namespace {

// The run's side of the clean: turns the manager's finish into the completion.
class RunClient : public CleanServiceProtocol {
  public:
    // Set by startClean before the manager starts. processed and progress are ignored because the
    // observer's progress comes through the throttle given to the manager.
    std::function<void(const std::vector<CategoryInfoPtr>&, int64_t, double)> onFinished;
    void finished(const std::vector<CategoryInfoPtr>& c, int64_t n, double b) override {
        if (onFinished) onFinished(c, n, b);
    }
    void processed(int64_t, const std::string&) override {}
    void progress(double) override {}
};

}  // namespace

platform::RunHandlePtr startClean(CleanPlan plan, std::vector<CategoryInfoPtr> categories,
                                  platform::RunObserver<CleanReport> observer, bool multipleClean) {
    auto handle = std::make_shared<platform::RunHandle>();
    auto throttle = platform::ProgressThrottle::make(observer.progress);
    // Reports the "Removing" phase at zero before anything is removed.
    throttle->update(platform::Progress{"Removing", 0, 0, {}, 0});
    auto client = std::make_shared<RunClient>();
    auto manager =
        std::make_shared<HelpToolCleanManager>(client, std::move(categories), plan.moduleIndex);
    if (multipleClean) {
        // The finders' trees list a file in several places; their compaction is its own.
        manager->isMultipleClean = true;
        manager->doubleCleanMode = false;
    }
    manager->confirmKeptCopies = plan.confirmKeptCopies;
    // Replaces the manager's check for an installed helper, so denied entries are left behind
    // rather than passed to the helper.
    if (!plan.useHelper) manager->helperAvailable = [] { return false; };
    manager->stop = handle->stopToken();
    manager->throttle = throttle;
    // The closure holds the manager, which holds this client; HelpToolCleanManager::finished
    // releases its client as it calls it, which breaks the cycle.
    client->onFinished = [handle, throttle, manager, done = std::move(observer.done)](
                             const std::vector<CategoryInfoPtr>& c, int64_t n, double b) {
        throttle->flush();
        platform::Completion<CleanReport> completion;
        completion.stopped = handle->cancelled();
        completion.results.removed = n;
        // freed arrives as a double and is truncated to whole bytes.
        completion.results.freed = static_cast<int64_t>(b);
        completion.results.leftBehind = manager->leftBehind;
        completion.results.passedToHelper = manager->passedToHelper;
        completion.results.categories = c;
        platform::MainQueue::shared().async(
            [handle, done, completion = std::move(completion)]() mutable {
                // The handle is marked done before done runs, so the observer already sees a
                // finished handle.
                handle->markDone();
                if (done) done(std::move(completion));
            });
    };
    CleanServices::Selection selection;
    // The split follows each entry's planned viaHelper, not the tree's current canModify, so
    // withoutHelper decides what is sent.
    for (const auto& e : plan.entries)
        (e.viaHelper ? selection.helper : selection.direct).push_back(e.where);
    manager->start(selection);
    return handle;
}

}  // namespace clarimond
