// The sizes a result tree's categories show, kept true once a clean has changed their entries.
#pragma once

#include <vector>

#include "model/ResultTree.h"

namespace clarimond {

// Each category's size again as the sum of its details' sizes, once a clean has taken details
// out (or made them smaller) and the totals read before would overstate what remains.
void sumCategorySizes(std::vector<CategoryInfoPtr>& categories);

}  // namespace clarimond
