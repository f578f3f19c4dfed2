// What both front ends ask before they run a finder: which feature of the catalog it is, and
// the rules of its settings. Kept here so the window and the command line cannot drift.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Modules.h"

namespace clarimond::app {

enum class Tool { Duplicates, Similar, LargeOld, Uninstaller };

struct ToolFeature {
    FeatureInfoPtr feature;
    ModuleInfoPtr module;
    // Why there is no feature: the catalog's own error when it is malformed, else empty (the
    // catalog simply has none).
    std::string catalogError;
    explicit operator bool() const { return feature != nullptr; }
};

// The tool's feature in the shared catalog, found by its finder and what marks it.
ToolFeature toolFeature(Tool tool);

// The catalog's name of the tool, for messages ("Duplicate", "LargeAndOldFiles", …).
const char* toolName(Tool tool);

// Large and old files are not junk: after a scan nothing is ticked until the person chooses.
void untickAll(FeatureInfo& feature);

// Ticks the large and old files chosen: whole categories (by position) and single files (by
// absolute path). A file listed in two categories is one record, ticked in both. Everything
// else is unticked. Returns the first path that is not listed (nothing is ticked then).
std::optional<std::string> tickLargeOld(FeatureInfo& feature, const std::vector<size_t>& categories,
                                        const std::vector<std::string>& paths);

// The smallest file the duplicate finder compares: the asked size (at least 1 byte) when there
// is one, else the stored setting, else the built-in floor.
int64_t duplicateMinimumSize(std::optional<int64_t> asked = std::nullopt);

}  // namespace clarimond::app
