/*
 * Builds small result trees for tests. Details come first, categories wrap them, and makeFeature
 * nests all three levels from a table of tick states. Integer states pass through tickStateFrom.
 */
#include "support/TreeBuilders.h"

#include <chrono>

namespace clarimond::test {

DetailInfoPtr makeDetail(int64_t findex, int64_t state, std::vector<DetailInfoPtr> children,
                         const std::string& path, int64_t size) {
    DetailInfo::Fields fields;
    fields.state = tickStateFrom(state);
    fields.findex = findex;
    // Titles follow findex, so findex 3 gives "d3", and the date is the current time.
    fields.title = "d" + std::to_string(findex);
    fields.size = size;
    fields.date = std::chrono::system_clock::now();
    fields.url = FileURL::fromPath(path);
    fields.children = std::move(children);
    return std::make_shared<DetailInfo>(std::move(fields));
}

DetailInfoPtr makeNode(int64_t findex, const std::string& path, int64_t size, int64_t state,
                       bool canModify, std::vector<DetailInfoPtr> children) {
    DetailInfo::Fields fields;
    fields.state = tickStateFrom(state);
    fields.findex = findex;
    // No date is set here, unlike in makeDetail.
    fields.title = platform::lastPathComponent(path);
    fields.size = size;
    fields.url = platform::FileURL::fromPath(path);
    fields.canModify = canModify;
    fields.children = std::move(children);
    return std::make_shared<DetailInfo>(std::move(fields));
}

CategoryInfoPtr makeCategory(int64_t finder, std::vector<DetailInfoPtr> details,
                             CategoryKind kind) {
    int64_t size = 0;
    for (auto& d : details) size += d->size;
    // Size is the plain sum of the details' sizes, and the state comes from derivedState, so the
    // category agrees with its details.
    TickState state = derivedState(details);
    return std::make_shared<CategoryInfo>(state, finder, "C" + std::to_string(finder), "",
                                          std::nullopt, size, "", kind, std::move(details));
}

FeatureInfoPtr makeFeature(const std::vector<std::vector<int64_t>>& detailStates, int childCount) {
    std::vector<CategoryInfoPtr> cats;
    for (size_t c = 0; c < detailStates.size(); ++c) {
        std::vector<DetailInfoPtr> details;
        // A detail's findex is its position in its category, and a category's finder is its index:
        // {{1,0},{2}} gives category 0 with details 0 and 1, and category 1 with detail 0.
        for (size_t d = 0; d < detailStates[c].size(); ++d) {
            std::vector<DetailInfoPtr> kids;
            // Every detail gets its own fresh set of childCount children, numbered from 0, all in
            // state 0.
            for (int k = 0; k < childCount; ++k) kids.push_back(makeDetail(k, 0));
            details.push_back(makeDetail(static_cast<int64_t>(d), detailStates[c][d], kids));
        }
        // These categories are unticked and have size 0, whatever their details hold.
        cats.push_back(std::make_shared<CategoryInfo>(TickState::unticked, static_cast<int64_t>(c),
                                                      "c", "", std::nullopt, 0, "",
                                                      CategoryKind::Clean, details));
    }
    return std::make_shared<FeatureInfo>(0, FeatureKind::Clean, TickState::unticked, "",
                                         std::nullopt, "f", "", std::vector<CategoryURL>{}, cats);
}

}  // namespace clarimond::test
