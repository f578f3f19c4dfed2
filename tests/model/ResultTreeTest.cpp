/*
 * Checks the tick-state model of the result tree: how a parent's state is derived from its
 * children, and how updateSelection carries one change through the category, detail and child
 * levels under its two flags and its index bounds. It also checks the identity fields behind
 * equality and hashing, and the stable ordering of modules by finder. Trees come from the
 * makeFeature and makeDetail builders, and the tests read the states back directly from the tree.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "model/ResultTree.h"
#include "support/TreeBuilders.h"

using namespace clarimond;
using clarimond::test::makeDetail;
using clarimond::test::makeFeature;

// Each row gives the children's tick numbers and the number expected for the parent. An empty list
// gives 0, a uniform list gives its own value, and any mix or any -1 gives -1. For example, {1, 0}
// gives -1 and {1, 1, 1} gives 1.
TEST(DerivedState, Table) {
    struct Case {
        std::vector<int64_t> children;
        int64_t parent;
    } cases[] = {
        {{}, 0},          {{1, 1, 1}, 1}, {{0, 0}, 0}, {{1, 0}, -1},
        {{1, -1, 1}, -1}, {{0, -1}, -1},  {{1}, 1},
    };
    for (const auto& c : cases) {
        std::vector<DetailInfoPtr> kids;
        for (size_t i = 0; i < c.children.size(); ++i) kids.push_back(makeDetail(i, c.children[i]));
        // The children list is printed on failure because the table rows have no names.
        EXPECT_EQ(tickNumber(derivedState(kids)), c.parent) << ::testing::PrintToString(c.children);
    }
}

TEST(Selection, TickingTheLastChildTicksDetailAndCategory) {
    auto f = makeFeature({{1, 0}}, 2);
    auto& cat = *f->categoryInfo[0];
    // Child 0 is ticked by hand, so ticking child 1 leaves every child of detail 1 ticked. The
    // test expects that to reach both the detail and the category.
    cat.details[1]->children[0]->state = TickState::ticked;
    updateSelection(*f, TickState::ticked, 0, 1, 1, false, false);
    EXPECT_EQ(cat.details[1]->state, TickState::ticked);
    EXPECT_EQ(cat.state, TickState::ticked);
    // Unticking child 1 again leaves one ticked and one unticked child, so both levels above
    // become partly ticked.
    updateSelection(*f, TickState::unticked, 0, 1, 0, false, false);
    EXPECT_EQ(cat.details[1]->state, TickState::partlyTicked);
    EXPECT_EQ(cat.state, TickState::partlyTicked);
}

TEST(Selection, ClickOnPartlyTickedTicksTheWholeSubtree) {
    auto f = makeFeature({{1, -1}}, 2);
    auto& cat = *f->categoryInfo[0];
    EXPECT_EQ(stateAfterClick(TickState::partlyTicked), TickState::ticked);
    EXPECT_EQ(stateAfterClick(TickState::ticked), TickState::unticked);
    // A child index of -1 aims the click at detail 1 as a whole. Its children are pushed down to
    // the clicked state.
    updateSelection(*f, stateAfterClick(cat.details[1]->state), 0, 1, -1, false, false);
    EXPECT_EQ(cat.details[1]->state, TickState::ticked);
    for (const auto& k : cat.details[1]->children) EXPECT_EQ(k->state, TickState::ticked);
    EXPECT_EQ(cat.state, TickState::ticked);
    // A -1 passed straight in is a click as well.
    updateSelection(*f, TickState::unticked, 0, -1, -1, false, false);
    // After the category is unticked, handing it partlyTicked yields ticked, the same result as
    // stateAfterClick.
    updateSelection(*f, TickState::partlyTicked, 0, -1, -1, false, false);
    EXPECT_EQ(cat.state, TickState::ticked);
}

TEST(Selection, FlagsLimitWhatIsTouched) {
    auto f = makeFeature({{0, 0}}, 2);
    auto& cat = *f->categoryInfo[0];
    // With wholeCategory set, only the category's own state changes and its details keep theirs.
    updateSelection(*f, TickState::ticked, 0, -1, -1, /*wholeCategory=*/true, false);
    EXPECT_EQ(cat.state, TickState::ticked);
    EXPECT_EQ(cat.details[0]->state, TickState::unticked);
    // With noChildren set and detail -1, the details are ticked but their children are not.
    updateSelection(*f, TickState::ticked, 0, -1, -1, false, /*noChildren=*/true);
    EXPECT_EQ(cat.details[0]->state, TickState::ticked);
    EXPECT_EQ(cat.details[0]->children[0]->state, TickState::unticked);
    EXPECT_EQ(cat.state, TickState::ticked);
    // Out-of-range positions change nothing.
    updateSelection(*f, TickState::unticked, 5, 0, -1, false, false);
    updateSelection(*f, TickState::unticked, 0, 9, -1, false, false);
    updateSelection(*f, TickState::unticked, 0, 0, 9, false, false);
    EXPECT_EQ(cat.details[0]->state, TickState::ticked);
}

// Details built with the same first argument compare equal even though their state and path
// differ. The hash follows hashValue, which starts as that same argument (3 here).
TEST(ResultTree, EqualityAndHashingFollowTheIdentityFields) {
    auto a = makeDetail(3, 0, {}, "/one");
    auto b = makeDetail(3, 1, {}, "/two");
    EXPECT_EQ(*a, *b);
    EXPECT_FALSE(*a == *makeDetail(4));
    b->hashValue = 99;
    EXPECT_NE(std::hash<DetailInfo>()(*a), std::hash<DetailInfo>()(*b));
    EXPECT_EQ(a->hashValue, 3);
    EXPECT_FALSE(a->id2());
    EXPECT_FALSE(a->removeFromCategory);
    EXPECT_TRUE(a->isShow);
    ChildrenInfos x{1, 2, 3, 4}, y{1, 2, 3, 4}, z{1, 2, 3, 5};
    EXPECT_EQ(x, y);
    EXPECT_FALSE(x == z);
}

// Finder 1 sorts before finder 2, and equal finders keep their insertion order, so a1 stays before
// a2 and b before c.
TEST(ResultTree, SortsAreStableByFinder) {
    std::vector<ModuleInfoPtr> modules;
    for (auto [finder, title] : {std::pair{2, "b"}, {1, "a1"}, {2, "c"}, {1, "a2"}})
        modules.push_back(std::make_shared<ModuleInfo>(finder, ModuleKind::Status, "", title, "",
                                                       "", "", std::vector<FeatureInfoPtr>{}));
    sortModules(modules);
    std::vector<std::string> titles;
    for (const auto& m : modules) titles.push_back(m->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"a1", "a2", "b", "c"}));
}
