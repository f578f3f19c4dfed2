// A scan's feature written as --json prints it, one detail at a time: the text is the same as
// jsonText(featureJson(...)) gives, but the document is never held whole, so a scan with
// hundreds of thousands of records prints in the memory of one record.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>

#include "model/ResultTree.h"

namespace clarimond::cli {

void writeFeatureJson(std::ostream& out, const FeatureInfo& f, int64_t total, bool stopped,
                      const std::function<nlohmann::json(const DetailInfo&)>& detail);

}  // namespace clarimond::cli
