// Small result trees for tests.
#pragma once

#include <vector>

#include "model/ResultTree.h"

namespace clarimond::test {

DetailInfoPtr makeDetail(int64_t findex, int64_t state = 0,
                         std::vector<DetailInfoPtr> children = {}, const std::string& path = "/x",
                         int64_t size = 1);
// A feature with one category per entry of detailStates; each detail gets childCounts[i] children
// (all unticked) when given.
FeatureInfoPtr makeFeature(const std::vector<std::vector<int64_t>>& detailStates,
                           int childCount = 0);

}  // namespace clarimond::test
