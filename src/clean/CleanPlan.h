// A clean held as data: what will be removed (path, size, category, direct or through the
// privileged helper), built from the ticked entries of a result tree. Front ends print it
// (`--dry-run`, the confirmation dialog) and then execute exactly it with startClean.
//
// Threads: a plan is a value; build it on the main queue (it reads the shared records). While
// a clean runs, the tree it was built from belongs to the clean: front ends must not change
// its records until the completion arrives (on the main queue), after which the categories are
// compacted and every findex again equals its position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "clean/DeleteInfo.h"
#include "model/ResultTree.h"
#include "platform/run/Run.h"

namespace clarimond {

struct PlanEntry {
    DeleteInfo where;  // the node in the tree: category finder, detail and child findex
    std::string path;
    int64_t size = 0;
    int64_t category = 0;  // the category's finder
    std::string categoryTitle;
    bool viaHelper = false;  // the user may not remove it; the privileged helper does
    bool isDirectory = false;
    // What the scan saw of the item; it is removed only while it is still that object.
    std::optional<platform::ItemIdentity> identity;
    // The scan location it lies below, with the device and inode that location had at scan
    // time: the clean removes the entry from there, and not at all once they differ.
    std::shared_ptr<const platform::LocationAnchor> location;
};

// One category's share of a plan.
struct PlanCategory {
    int64_t finder = 0;
    std::string title;
    int64_t count = 0;
    int64_t bytes = 0;
    int64_t viaHelper = 0;
};

struct CleanPlan {
    int64_t moduleIndex = 0;
    // Duplicates: each twin goes only while a copy its group keeps is confirmed on disk.
    bool confirmKeptCopies = false;
    // False: the privileged helper is neither asked nor started; what the user may not remove
    // is left behind with its reason (a clean nobody watches, as a scheduled one).
    bool useHelper = true;
    std::vector<PlanEntry> entries;        // in tree order
    std::vector<PlanCategory> categories;  // every category of the tree, in order

    // The ticked entries of categories: a detail with children contributes its ticked
    // children, a detail without children itself when ticked.
    static CleanPlan fromTicked(const std::vector<CategoryInfoPtr>& categories,
                                int64_t moduleIndex);
    // The count and bytes fromTicked would plan, without building the entries (a summary of a
    // large tree after each click).
    static std::pair<int64_t, int64_t> tickedTotals(const std::vector<CategoryInfoPtr>& categories);

    // Appends the tree's node at where (nothing when it is not there) and counts it in its
    // category.
    void add(const std::vector<CategoryInfoPtr>& tree, const DeleteInfo& where, bool viaHelper);
    // Removes the entries drop names, and takes them out of their categories' counts.
    void dropEntries(const std::function<bool(const PlanEntry&)>& drop);
    // Plans every entry for the user's own removal, and never the helper (useHelper false).
    void withoutHelper();

    int64_t count() const { return static_cast<int64_t>(entries.size()); }
    int64_t bytes() const;
    int64_t viaHelperCount() const;
    bool empty() const { return entries.empty(); }
};

// Ticks every category of feature whose finder is in chosen (all when chosen is empty), with
// everything in it, and unticks the rest, by the tree's selection rule.
void tickCategories(FeatureInfo& feature, const std::vector<int64_t>& chosen);

struct LeftBehind {
    int64_t ci = 0;  // the category's finder
    std::string path;
    int64_t size = 0;
    std::string reason;
};

struct CleanReport {
    int64_t removed = 0;
    int64_t freed = 0;
    std::vector<LeftBehind> leftBehind;       // ticked, still there, and why
    std::vector<std::string> passedToHelper;  // denied to the user, handed to the helper
    std::vector<CategoryInfoPtr> categories;  // the compacted tree
};

// Executes plan over categories (the tree it was built from) and returns at once. The direct
// entries are removed off the main queue, one at a time, never following a link; a cancel is
// honoured between entries (what is left is neither removed nor reported as left behind, and
// the helper's half is not started when the cancel came first). The helper's entries go to the
// privileged helper as one request. Progress: phase "Removing", entries removed, bytes freed,
// the path at hand and the fraction. The completion carries the report. multipleClean: the
// finders' trees, where one file is listed in several places (see MultipleCleanService).
platform::RunHandlePtr startClean(CleanPlan plan, std::vector<CategoryInfoPtr> categories,
                                  platform::RunObserver<CleanReport> observer,
                                  bool multipleClean = false);

}  // namespace clarimond
