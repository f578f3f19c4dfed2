// A scan's feature written as --json prints it, one detail at a time: the text is the same as
// jsonText(featureJson(...)) gives, but the document is never held whole, so a scan with
// hundreds of thousands of records prints in the memory of one record.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>

#include "model/ResultTree.h"

namespace clarimond::cli {

// Each detail is written as recordJson writes it (with withIds, also its "id" and "id2" when
// present); a detail with a text that is not valid UTF-8 goes through fallback and jsonText,
// which replace the bad bytes and add "pathBytes".
void writeFeatureJson(std::ostream& out, const FeatureInfo& f, int64_t total, bool stopped,
                      bool withIds,
                      const std::function<nlohmann::json(const DetailInfo&)>& fallback);

// A scan's feature as duplicates and large-old print it with --json, then a newline: streamed
// (each record as recordJson writes it, with withIds addRecordIds too). The tests' build of the
// program (clarimond-json-whole) writes it through the document writer instead, the form the
// streamed text is held against.
void printFeatureJson(const FeatureInfo& f, int64_t total, bool stopped, bool withIds);

}  // namespace clarimond::cli
