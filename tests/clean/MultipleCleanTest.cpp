// The multi-category clean of the finders' trees, on real files.
#include <gtest/gtest.h>

#include "clean/MultipleCleanService.h"
#include "platform/run/Dispatch.h"
#include "platform/run/Run.h"
#include "support/TempDir.h"
#include "support/TreeBuilders.h"

namespace clarimond {
namespace {

using test::exists;
using test::makeCategory;
using test::makeDetail;
using test::makeFile;

// Counts start at -1 so a run that produced no report is not mistaken for one that removed
// nothing.
struct Result {
    std::vector<CategoryInfoPtr> categories;
    int64_t count = -1;
    double bytes = -1;
};

// Plans the clean for the given entry point and waits for it through runBlocking. It returns the
// categories from the report with the removed count and the freed bytes as a double.
Result clean(std::vector<CategoryInfoPtr> categories, MultipleCleanService::Entry entry) {
    CleanPlan plan = MultipleCleanService::plan(categories, 0, entry);
    auto done = platform::runBlocking<CleanReport>([&](platform::RunObserver<CleanReport> o) {
        return MultipleCleanService::start(plan, categories, std::move(o));
    });
    return {done.results.categories, done.results.removed, static_cast<double>(done.results.freed)};
}

}  // namespace

TEST(MultipleClean, AFileListedInTwoCategoriesIsRemovedAndCountedOnce) {
    test::TempDir t;
    std::string big = makeFile(t / "big", 10);
    // The tree says 1 GB; the clean counts what the tree says, once.
    auto inLarge = makeDetail(0, 1, {}, big, 1'000'000'000);
    auto inOld = makeDetail(0, 1, {}, big, 1'000'000'000);
    auto r = clean({makeCategory(0, {inLarge}), makeCategory(1, {inOld})},
                   MultipleCleanService::Entry::LargeAndOldFiles);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.bytes, 1e9);
    EXPECT_FALSE(exists(big));
    EXPECT_TRUE(r.categories[0]->details.empty());
    EXPECT_TRUE(r.categories[1]->details.empty());
}

// Duplicate groups are partly ticked parents whose children are the copies. After the clean, each
// group's size is the sum of the copies still left and its state is unticked: g0 keeps p[2] at 100
// bytes, and the emptied g1 drops to 0.
TEST(MultipleClean, GroupsKeepTheirRemainingCopiesWithDerivedSizeAndState) {
    test::TempDir t;
    std::vector<std::string> p;
    for (int i = 0; i < 5; ++i) p.push_back(makeFile(t / ("f" + std::to_string(i)), 100));
    // Group 0: two of three copies ticked. Group 1: both ticked, the group itself not.
    auto g0 = makeDetail(0, -1,
                         {makeDetail(0, 1, {}, p[0], 100), makeDetail(1, 1, {}, p[1], 100),
                          makeDetail(2, 0, {}, p[2], 100)},
                         p[0], 300);
    auto g1 = makeDetail(1, -1, {makeDetail(0, 1, {}, p[3], 100), makeDetail(1, 1, {}, p[4], 100)},
                         p[3], 200);
    // The same group objects are filed in "All" and in a type category.
    auto r = clean({makeCategory(0, {g0, g1}), makeCategory(1, {g0, g1})},
                   MultipleCleanService::Entry::Duplicates);
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.bytes, 400);
    EXPECT_TRUE(exists(p[2]));
    ASSERT_EQ(g0->children.size(), 1u);
    EXPECT_EQ(g0->size, 100);
    EXPECT_EQ(g0->state, TickState::unticked);
    EXPECT_EQ(g1->size, 0);
    EXPECT_EQ(g1->state, TickState::unticked);
    // The emptied group g1 stays in the category alongside g0 rather than being dropped.
    EXPECT_EQ(r.categories[0]->details.size(), 2u);
}

TEST(MultipleClean, AFileThatCannotGoStaysListedAndUncounted) {
    test::TempDir t;
    std::string ok = makeFile(t / "ok", 5);
    // The second copy does not exist on disk, so removing it fails.
    auto g = makeDetail(
        0, 1, {makeDetail(0, 1, {}, ok, 5), makeDetail(1, 1, {}, t / "gone-already", 5)}, ok, 10);
    auto r = clean({makeCategory(0, {g})}, MultipleCleanService::Entry::Duplicates);
    // Only the copy that was really removed is counted (1 entry, 5 bytes), and the failed one
    // stays as the group's only child.
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.bytes, 5);
    ASSERT_EQ(g->children.size(), 1u);
    EXPECT_EQ(g->children[0]->url.path(), t / "gone-already");
}

// For similar images, every ticked detail in every category is taken directly. b is left out only
// because it is unticked, and selection still moves on to the next category.
TEST(MultipleClean, SimilarImagesTakeTickedDetailsOfEveryGroupWithoutSkipping) {
    test::TempDir t;
    std::string a = makeFile(t / "a.jpg", 7), b = makeFile(t / "b.jpg", 9),
                c = makeFile(t / "c.jpg", 11);
    auto sel = MultipleCleanService::select(
        {makeCategory(0, {makeDetail(0, 1, {}, a, 7), makeDetail(1, 0, {}, b, 9)}),
         makeCategory(1, {makeDetail(0, 1, {}, c, 11)})},
        MultipleCleanService::Entry::SimilarImages);
    ASSERT_EQ(sel.direct.size(), 2u);
    // The second selection is c, the first detail of category 1, taken whole with no child index.
    EXPECT_EQ(sel.direct[1].ci, 1);
    EXPECT_EQ(sel.direct[1].di, 0);
    EXPECT_FALSE(sel.direct[1].childrenI.has_value());
}

}  // namespace clarimond
