// The BK-tree, and the grouping of hashes: the block index must give exactly the tree's groups.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>

#include "finders/BKTreeService.h"
#include "finders/SimilarGrouping.h"

using namespace clarimond;

namespace {

std::string name(size_t i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "/p/%06zu.jpg", i);
    return buf;
}

uint64_t flipBits(uint64_t h, int count, std::mt19937_64& rng) {
    std::set<int> bits;
    while (static_cast<int>(bits.size()) < count) bits.insert(static_cast<int>(rng() % 64));
    for (int b : bits) h ^= uint64_t{1} << b;
    return h;
}

// Pictures around centres: each member a few bits away from its centre (some exact copies), so
// members of neighbouring clusters can also lie within the level of each other.
std::vector<HashedPicture> clustered(size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> centres;
    for (int c = 0; c < 400; ++c) {
        // Half the centres sit near an earlier one: chains that cross cluster borders.
        if (c > 0 && c % 2 == 0)
            centres.push_back(flipBits(centres[rng() % centres.size()], 4 + int(rng() % 5), rng));
        else
            centres.push_back(rng());
    }
    std::vector<HashedPicture> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back({name(i), flipBits(centres[rng() % centres.size()], int(rng() % 5), rng)});
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

std::vector<HashedPicture> random(size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<HashedPicture> out;
    for (size_t i = 0; i < count; ++i) out.push_back({name(i), rng()});
    return out;
}

}  // namespace

TEST(BKTreeService, DistanceCountsDifferingPositionsOverTheFirstList) {
    struct Case {
        std::vector<int> a, b;
        int64_t expected;
    } cases[] = {
        {{0, 1, 1, 0}, {0, 1, 1, 0}, 0},
        {{0, 1, 1, 0}, {1, 1, 0, 0}, 2},
        {{}, {1, 1}, 0},            // an empty first list
        {{1, 1, 1}, {1}, 2},        // positions the second lacks differ
        {{0, 3, 4}, {0, 1, 0}, 2},  // any values, not only bits
    };
    for (const auto& c : cases) EXPECT_EQ(BKTreeService::distance(c.a, c.b), c.expected);
}

TEST(BKTreeService, EqualHashesShareANodeAndChildrenAreKeyedByDistance) {
    BKTreeService tree;
    const auto a = hashBits(0), b = hashBits(0b111), c = hashBits(0b1);
    tree.insert(a, "/a.jpg");
    tree.insert(a, "/a-copy.jpg");
    tree.insert(a, "/a-copy.jpg");  // the same picture again
    tree.insert(a, "/a.jpg");
    tree.insert(b, "/b.jpg");
    tree.insert(c, "/c.jpg");
    ASSERT_TRUE(tree.root);
    EXPECT_EQ(tree.count, 3);
    EXPECT_EQ(tree.root->name, "/a.jpg");
    EXPECT_EQ(tree.root->sameName, std::vector<std::string>{"/a-copy.jpg"});
    ASSERT_EQ(tree.root->children.size(), 2u);
    EXPECT_EQ(tree.root->children.at(3)->name, "/b.jpg");
    EXPECT_EQ(tree.root->children.at(1)->name, "/c.jpg");

    // A search reports a node with all its names and marks it; the next search skips it.
    std::set<std::string> first, second;
    tree.search(c, "/c.jpg", 1, first);
    EXPECT_EQ(first, (std::set<std::string>{"/a.jpg", "/a-copy.jpg", "/c.jpg"}));
    tree.search(a, "/a.jpg", 64, second);
    EXPECT_EQ(second, std::set<std::string>{"/b.jpg"});
    EXPECT_TRUE(tree.root->hasChoose);

    // A path that lies inside the node's path as text is still another picture.
    BKTreeService nested;
    nested.insert(a, "/x/a.jpg");
    nested.insert(a, "/a.jpg");
    EXPECT_EQ(nested.root->sameName, std::vector<std::string>{"/a.jpg"});

    BKTreeService empty;
    std::set<std::string> none;
    empty.search(a, "/a.jpg", 5, none);
    EXPECT_TRUE(none.empty());
}

TEST(SimilarGrouping, LevelsChainsAndRepeatedPaths) {
    // a–b 3 apart, b–c 3 apart, a–c 6 apart: at level 5, b goes with a (a comes first) and c is
    // left alone, never in two groups.
    const uint64_t a = 0, b = 0b111, c = 0b111111, far = ~uint64_t{0};
    std::vector<HashedPicture> chain = {
        {"/c.jpg", c}, {"/b.jpg", b}, {"/a.jpg", a}, {"/z.jpg", far}, {"/a2.jpg", a}};
    for (auto index : {SimilarIndex::Blocks, SimilarIndex::BKTree}) {
        SCOPED_TRACE(index == SimilarIndex::Blocks ? "blocks" : "tree");
        EXPECT_EQ(groupSimilar(chain, 5, index),
                  (SimilarGroups{{"/a.jpg", {"/a.jpg", "/a2.jpg", "/b.jpg"}}}));
        // Level 0: identical hashes only.
        EXPECT_EQ(groupSimilar(chain, 0, index),
                  (SimilarGroups{{"/a.jpg", {"/a.jpg", "/a2.jpg"}}}));
        // A path given twice counts once, with its first hash.
        EXPECT_EQ(groupSimilar({{"/x.jpg", 1}, {"/x.jpg", 1}, {"/x.jpg", 2}}, 5, index),
                  SimilarGroups{});
        EXPECT_EQ(groupSimilar(chain, -1, index), SimilarGroups{});
        // Everything is within 64.
        EXPECT_EQ(groupSimilar(chain, 64, index).size(), 1u);
        // A path whose own picture was taken earlier still gathers the others near it: 2 takes
        // 3 and 4.
        std::vector<HashedPicture> gather = {
            {"/1.jpg", 0}, {"/2.jpg", 0b11}, {"/3.jpg", 0b1111}, {"/4.jpg", 0b11111}};
        EXPECT_EQ(
            groupSimilar(gather, 3, index),
            (SimilarGroups{{"/1.jpg", {"/1.jpg", "/2.jpg"}}, {"/3.jpg", {"/3.jpg", "/4.jpg"}}}));
        // What a search finds alone is taken all the same: 2 finds only 3, so 3 and 4 (two
        // apart) never meet.
        std::vector<HashedPicture> alone = {
            {"/1.jpg", 0}, {"/2.jpg", 0b11}, {"/3.jpg", 0b11111}, {"/4.jpg", 0b1111111}};
        EXPECT_EQ(groupSimilar(alone, 3, index), (SimilarGroups{{"/1.jpg", {"/1.jpg", "/2.jpg"}}}));
    }
}

TEST(SimilarGrouping, BlockIndexGivesExactlyTheTreesGroups) {
    struct Case {
        const char* name;
        std::vector<HashedPicture> pictures;
        std::vector<int64_t> levels;
    };
    const std::vector<Case> cases = {
        {"10,000 clustered", clustered(10000, 1), {0, 3, 5}},
        {"10,000 random", random(10000, 2), {5}},
        // Above 5 the blocks are searched with one bit of slack, above 11 every hash is compared.
        {"2,000 clustered", clustered(2000, 3), {6, 8, 11, 12, 20}},
        {"2,000 random", random(2000, 4), {9, 24}},
    };
    for (const auto& c : cases)
        for (int64_t level : c.levels) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            auto tree = groupSimilar(c.pictures, level, SimilarIndex::BKTree);
            auto blocks = groupSimilar(c.pictures, level, SimilarIndex::Blocks);
            EXPECT_EQ(blocks, tree);
            if (std::string(c.name).find("clustered") != std::string::npos) {
                EXPECT_GT(tree.size(), 100u);  // the comparison is not of empty results
            }
        }
}
