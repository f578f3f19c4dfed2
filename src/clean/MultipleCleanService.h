// The clean of the finders' result trees, where one file can be listed in several places (a
// duplicate group is filed in "All", "File" and its type category; a large old file in two
// categories). Each file is removed once and its bytes counted once; afterwards the groups'
// sizes and states are derived again from what is left.
//
// The clean is a CleanPlan executed as startClean does (off the main queue, with progress,
// cancel and a report) by a manager marked isMultipleClean, whose compaction is the one below.
// Build the plan on the main queue; leave the tree alone until the completion arrives.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "clean/CleanPlan.h"
#include "clean/CleanServices.h"

namespace clarimond {

class MultipleCleanService {
  public:
    enum class Entry { Duplicates, LargeAndOldFiles, SimilarImages };

    // The ticked entries. Duplicates and large-and-old: as CleanServices::select, except that
    // a detail whose findex an earlier category already gave is skipped (equal findex means
    // the same file). Similar images: every ticked detail of every category, children ignored.
    static CleanServices::Selection select(const std::vector<CategoryInfoPtr>& categories,
                                           Entry entry);

    // The plan of that selection, in the order above.
    static CleanPlan plan(const std::vector<CategoryInfoPtr>& categories, int64_t moduleIndex,
                          Entry entry);

    // Executes the plan (see startClean); the report counts each removed path once.
    static platform::RunHandlePtr start(CleanPlan plan, std::vector<CategoryInfoPtr> categories,
                                        platform::RunObserver<CleanReport> observer);

    // The compaction of a multi-category clean: every marked node of every category, by path,
    // counts once; marked details leave their lists; a detail with children loses its marked
    // children and takes the size sum and the derived state of those left. Returns (removed
    // paths, bytes).
    static std::pair<int64_t, double> compact(std::vector<CategoryInfoPtr>& categories);
};

}  // namespace clarimond
