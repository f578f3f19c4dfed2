/*
 * Finds each tool's feature in the shared module catalog and keeps the tick and size rules that
 * both front ends use. When the catalog has an error, toolFeature returns only that error. For a
 * tool with a finder constant, it asks each module for the feature with that finder and accepts it
 * only if marks agrees. The uninstaller has no finder, so every feature of every module is
 * checked; the first match wins. tickLargeOld clears every tick, ticks the chosen categories and
 * files through updateSelection, and refreshes the category states only when every path was found.
 */
#include "app/Tools.h"

#include <algorithm>

#include "finders/DuplicateService.h"
#include "scan/ScanningFramework.h"

namespace clarimond::app {

namespace {

bool marks(Tool tool, const FeatureInfo& f) {
    switch (tool) {
        case Tool::Duplicates:
            return f.kind == FeatureKind::Duplicate;
        case Tool::Similar:
            return f.kind == FeatureKind::Similar;
        case Tool::LargeOld:
            // The catalog gives the feature no kind of its own: its categories tell it.
            return std::any_of(f.categoryInfo.begin(), f.categoryInfo.end(), [](const auto& c) {
                return c->type == CategoryKind::LargeAndOldFilesLargeThan100;
            });
        case Tool::Uninstaller:
            // The toolkit's entries have no kind: the catalog names this one by its image.
            return f.image == "Uninstaller" || f.title == "Uninstaller";
    }
    // This is reached only by a value outside the enumerators.
    return false;
}

std::optional<int64_t> finderOf(Tool tool) {
    switch (tool) {
        case Tool::Duplicates:
            return kDuplicateFeatureFinder;
        case Tool::Similar:
            return kSimilarFeatureFinder;
        case Tool::LargeOld:
            return kLargeAndOldFeatureFinder;
        case Tool::Uninstaller:
            return std::nullopt;  // a toolkit entry: its finder is only its place in the list
    }
    return std::nullopt;
}

}  // namespace

ToolFeature toolFeature(Tool tool) {
    const auto& catalog = Modules::shared();
    ToolFeature out;
    if (!catalog.error.empty()) {
        out.catalogError = catalog.error;
        return out;
    }
    auto finder = finderOf(tool);
    for (const auto& m : catalog.modules) {
        if (finder) {
            // A feature found by the finder that marks does not confirm is passed over, and the
            // next module is tried.
            if (auto f = Modules::featureWithFinder(*m, *finder); f && marks(tool, *f))
                return {f, m, {}};
            continue;
        }
        for (const auto& f : m->featureInfo)
            if (marks(tool, *f)) return {f, m, {}};
    }
    // When nothing matched, the result has no feature and an empty error: the catalog simply lacks
    // the tool.
    return out;
}

const char* toolName(Tool tool) {
    switch (tool) {
        case Tool::Duplicates:
            return "Duplicate";
        case Tool::Similar:
            return "Similar";
        case Tool::LargeOld:
            return "LargeAndOldFiles";
        case Tool::Uninstaller:
            return "Uninstaller";
    }
    return "";
}

void untickAll(FeatureInfo& feature) {
    // refreshCategoryStates is not called here; tickLargeOld calls it only after its ticks.
    for (size_t i = 0; i < feature.categoryInfo.size(); ++i)
        updateSelection(feature, TickState::unticked, static_cast<int64_t>(i), -1, -1, false,
                        false);
}

std::optional<std::string> tickLargeOld(FeatureInfo& feature, const std::vector<size_t>& categories,
                                        const std::vector<std::string>& paths) {
    // Clearing first means only the categories and files asked for stay ticked.
    untickAll(feature);
    for (size_t c : categories)
        updateSelection(feature, TickState::ticked, static_cast<int64_t>(c), -1, -1, false, false);
    for (const auto& path : paths) {
        bool found = false;
        // Every category is searched, and every detail with the path is ticked: a file listed in
        // categories 0 and 2 is ticked in both.
        for (size_t c = 0; c < feature.categoryInfo.size(); ++c) {
            const auto& details = feature.categoryInfo[c]->details;
            for (size_t d = 0; d < details.size(); ++d)
                if (details[d]->url.path() == path) {
                    updateSelection(feature, TickState::ticked, static_cast<int64_t>(c),
                                    static_cast<int64_t>(d), -1, false, false);
                    found = true;
                }
        }
        // The first path not found undoes every tick made so far, whole categories included, and
        // the paths after it are not checked.
        if (!found) {
            untickAll(feature);
            return path;
        }
    }
    refreshCategoryStates(feature);
    return std::nullopt;
}

int64_t duplicateMinimumSize(std::optional<int64_t> asked) {
    // An asked size of 0 or -5 becomes 1 byte.
    if (asked) return std::max<int64_t>(*asked, 1);
    // The stored setting is loaded again on each call before storedLimitBytes is read; when it
    // gives nothing, kDuplicateSizeFloor applies.
    DuplicateScanService::loadLimitSize();
    if (auto bytes = DuplicateScanService::storedLimitBytes()) return *bytes;
    return kDuplicateSizeFloor;
}

}  // namespace clarimond::app
