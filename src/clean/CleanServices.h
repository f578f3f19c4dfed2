// The entry of the clean pipeline: picks the ticked entries of a result tree, removes those
// the user may delete at once, and hands the rest to the privileged helper. Removal is
// permanent (nothing goes to the Trash).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "clean/CleanServiceProtocol.h"
#include "clean/DeleteInfo.h"
#include "model/ResultTree.h"

namespace clarimond {

class HelpToolCleanManager;

class CleanServices {
  public:
    using DeleteInfo = clarimond::DeleteInfo;

    // The ticked entries, split by who may remove them. A detail with children contributes
    // its ticked children (never itself); a detail without children contributes itself when
    // ticked. canModify picks the list: true direct, false helper.
    struct Selection {
        std::vector<DeleteInfo> direct;
        std::vector<DeleteInfo> helper;
    };
    static Selection select(const std::vector<CategoryInfoPtr>& categories);
    // Adds what one detail of category contributes to s, by the rule above.
    static void selectTicked(Selection& s, const CategoryInfo& category, const DetailInfo& detail);

    // The detail or child an entry stands for; null when the tree has no such node.
    static DetailInfoPtr resolve(const std::vector<CategoryInfoPtr>& categories,
                                 const DeleteInfo& entry);

    // Starts a clean of categories (shared with the caller's tree) for the module. Call on
    // the main queue: the selection and the direct half run before it returns; the helper
    // half runs on; client->finished arrives once, on the main queue, after both.
    static std::shared_ptr<HelpToolCleanManager> clean(std::shared_ptr<CleanServiceProtocol> client,
                                                       std::vector<CategoryInfoPtr> categories,
                                                       int64_t moduleIndex);
};

}  // namespace clarimond
