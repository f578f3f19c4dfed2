// Small result trees for tests.
#pragma once

#include <string>
#include <vector>

#include "model/ResultTree.h"

namespace clarimond::test {

DetailInfoPtr makeDetail(int64_t findex, int64_t state = 0,
                         std::vector<DetailInfoPtr> children = {}, const std::string& path = "/x",
                         int64_t size = 1);
// A record at path as the scanners make it: named by its last component, with the removal
// right canModify.
DetailInfoPtr makeNode(int64_t findex, const std::string& path, int64_t size, int64_t state,
                       bool canModify = true, std::vector<DetailInfoPtr> children = {});
// A category of these details, sized by them, its state derived from theirs.
CategoryInfoPtr makeCategory(int64_t finder, std::vector<DetailInfoPtr> details,
                             CategoryKind kind = CategoryKind::SystemCache);
// A feature with one category per entry of detailStates; each detail gets childCounts[i] children
// (all unticked) when given.
FeatureInfoPtr makeFeature(const std::vector<std::vector<int64_t>>& detailStates,
                           int childCount = 0);

}  // namespace clarimond::test
