// One entry to remove, located in the result tree.
#pragma once

#include <cstdint>
#include <optional>

namespace clarimond {

struct DeleteInfo {
    int64_t ci = 0;                    // the category's finder (its index in the list cleaned)
    int64_t di = 0;                    // the detail's findex in that category
    std::optional<int64_t> childrenI;  // the child's findex; absent for the detail itself
    bool removeCi = false;
    bool deleteState = true;
};

}  // namespace clarimond
