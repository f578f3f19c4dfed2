// Names a person can type for features and categories instead of their finders: the short name
// (the title in lower case, other characters folded into single dashes: "System Junk" ->
// "system-junk"), a one-word alias where the title has an obvious one, the title itself, or
// the number. Matching ignores case.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/ResultTree.h"
#include "platform/core/Error.h"

namespace clarimond::app {

std::string shortName(const std::string& title);
// "system", "photos", "mail", "music", "trash" for the features that have one; else empty.
std::string featureAlias(const std::string& title);

struct NameMatch {
    int64_t finder = 0;
    platform::Error error;  // none when found: names what exists otherwise
};

// The feature of features that text names (number, short name, alias or title).
NameMatch matchFeature(const std::vector<FeatureInfoPtr>& features, const std::string& text);
// The category of feature that text names (number, short name or title).
NameMatch matchCategory(const FeatureInfo& feature, const std::string& text);

}  // namespace clarimond::app
