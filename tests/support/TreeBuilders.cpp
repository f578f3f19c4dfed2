#include "support/TreeBuilders.h"

#include <chrono>

namespace clarimond::test {

DetailInfoPtr makeDetail(int64_t findex, int64_t state, std::vector<DetailInfoPtr> children,
                         const std::string& path, int64_t size) {
    return std::make_shared<DetailInfo>(
        state, findex, "d" + std::to_string(findex), Image{}, std::nullopt, size, Color::white(),
        DetailKind::File, std::chrono::system_clock::now(), FileURL::fromPath(path), "", false,
        true, ChildrenInfos{}, std::move(children), std::nullopt);
}

DetailInfoPtr makeNode(int64_t findex, const std::string& path, int64_t size, int64_t state,
                       bool canModify, std::vector<DetailInfoPtr> children) {
    return std::make_shared<DetailInfo>(
        state, findex, platform::lastPathComponent(path), Image{}, std::nullopt, size,
        Color::white(), DetailKind::File, Date{}, platform::FileURL::fromPath(path), "", false,
        canModify, ChildrenInfos{}, std::move(children), std::nullopt);
}

CategoryInfoPtr makeCategory(int64_t finder, std::vector<DetailInfoPtr> details,
                             CategoryKind kind) {
    int64_t size = 0;
    for (auto& d : details) size += d->size;
    int64_t state = derivedState(details);
    return std::make_shared<CategoryInfo>(state, finder, "C" + std::to_string(finder), "",
                                          std::nullopt, size, "", kind, std::move(details));
}

FeatureInfoPtr makeFeature(const std::vector<std::vector<int64_t>>& detailStates, int childCount) {
    std::vector<CategoryInfoPtr> cats;
    for (size_t c = 0; c < detailStates.size(); ++c) {
        std::vector<DetailInfoPtr> details;
        for (size_t d = 0; d < detailStates[c].size(); ++d) {
            std::vector<DetailInfoPtr> kids;
            for (int k = 0; k < childCount; ++k) kids.push_back(makeDetail(k, 0));
            details.push_back(makeDetail(static_cast<int64_t>(d), detailStates[c][d], kids));
        }
        cats.push_back(std::make_shared<CategoryInfo>(0, static_cast<int64_t>(c), "c", "",
                                                      std::nullopt, 0, "", CategoryKind::Clean,
                                                      details));
    }
    return std::make_shared<FeatureInfo>(0, FeatureKind::Clean, 0, "", std::nullopt, "f", "",
                                         std::vector<CategoryURL>{}, cats);
}

}  // namespace clarimond::test
