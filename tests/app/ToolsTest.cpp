// What both front ends share before and after a finder's scan: the large-old ticking.
#include <gtest/gtest.h>

#include "app/Tools.h"
#include "support/TreeBuilders.h"

using namespace clarimond;
using test::makeCategory;
using test::makeNode;

namespace {

// Two categories (large, old) sharing one record, as the large-old scan lists a file that is
// both.
FeatureInfoPtr largeAndOld() {
    // The same record object is placed in both categories, so ticking it through one category
    // shows in the other.
    auto shared = makeNode(0, "/h/both", 10, 1);
    auto large = makeCategory(0, {shared, makeNode(1, "/h/large", 20, 1)});
    auto old = makeCategory(1, {makeNode(0, "/h/old", 30, 1), shared});
    return std::make_shared<FeatureInfo>(0, FeatureKind::LargeAndOldFiles, TickState::unticked, "",
                                         std::nullopt, "f", "", std::vector<CategoryURL>{},
                                         std::vector<CategoryInfoPtr>{large, old});
}

// One row per category: the category's tick number, then each detail's. In the expected rows, -1
// marks a category where only some details are ticked.
std::vector<std::vector<int64_t>> states(const FeatureInfo& f) {
    std::vector<std::vector<int64_t>> out;
    for (const auto& c : f.categoryInfo) {
        out.push_back({tickNumber(c->state)});
        for (const auto& d : c->details) out.back().push_back(tickNumber(d->state));
    }
    return out;
}

}  // namespace

// Rows: category state first, then its details' states.
TEST(LargeOldTicking, WholeCategoriesSingleFilesAndAFileListedTwice) {
    // Choosing category 0 ticks both large details. In old, the shared file becomes ticked but
    // /h/old does not, giving {-1, 0, 1}. An unlisted path is returned as missing, and then
    // nothing is ticked at all, not even category 0 or /h/old.
    struct Case {
        const char* name;
        std::vector<size_t> categories;
        std::vector<std::string> paths;
        std::optional<std::string> missing;
        std::vector<std::vector<int64_t>> expected;
    } cases[] = {
        {"nothing chosen unticks everything", {}, {}, std::nullopt, {{0, 0, 0}, {0, 0, 0}}},
        {"the large category ticks the shared file in old too",
         {0},
         {},
         std::nullopt,
         {{1, 1, 1}, {-1, 0, 1}}},
        {"one file", {}, {"/h/old"}, std::nullopt, {{0, 0, 0}, {-1, 1, 0}}},
        {"the shared file by path, in both",
         {},
         {"/h/both"},
         std::nullopt,
         {{-1, 1, 0}, {-1, 0, 1}}},
        {"a path not listed ticks nothing",
         {0},
         {"/h/old", "/h/elsewhere"},
         "/h/elsewhere",
         {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        // A fresh feature for each case keeps ticks from one case out of the next.
        auto f = largeAndOld();
        EXPECT_EQ(app::tickLargeOld(*f, c.categories, c.paths), c.missing) << c.name;
        EXPECT_EQ(states(*f), c.expected) << c.name;
    }
}
