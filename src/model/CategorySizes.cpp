/*
 * Sets each non-null category's size to the sum of its non-null details' sizes; no details gives
 * 0.
 */
#include "model/CategorySizes.h"

namespace clarimond {

void sumCategorySizes(std::vector<CategoryInfoPtr>& categories) {
    for (const auto& c : categories) {
        if (!c) continue;
        int64_t size = 0;
        for (const auto& d : c->details)
            if (d) size += d->size;
        c->size = size;
    }
}

}  // namespace clarimond
