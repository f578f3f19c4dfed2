/*
 * Tests the difference hash. grayImage(path, w, h) returns a map whose "DHA" entry holds one value
 * for each pair of horizontal neighbours in a w × h grey picture, set to 1 when the left pixel is
 * brighter. The tests cover flat and gradient pictures, the distances between near copies and
 * unrelated scenes, transparency, comparisons that stay inside one row, the random fallback for
 * unreadable files, the truncating grey formula, and how the 64 bits are packed into one number.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "finders/DHAAlgorithm.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

// A 9 × 8 grid gives 8 comparisons in each of 8 rows, which makes 64 values.
std::vector<int> hashOf(const std::string& path) {
    return DHAAlgorithm::grayImage(path, 9, 8).at("DHA");
}

// Counts the positions where the two vectors differ; b must be at least as long as a.
int distance(const std::vector<int>& a, const std::vector<int>& b) {
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i) d += a[i] != b[i];
    return d;
}

// Equal neighbours give 0, so a solid picture is all zeros. A left-to-right darkening gradient is
// all ones, and a brightening one is all zeros.
TEST(DHAAlgorithm, SolidAndGradientPictures) {
    test::TempDir tmp;
    struct Case {
        const char* name;
        std::string path;
        int expected;  // every one of the 64 values
    } cases[] = {
        {"solid grey jpeg",
         test::writeJpeg(tmp / "solid.jpg", test::solidPicture(640, 480, 128, 128, 128)), 0},
        {"solid colour png",
         test::writePng(tmp / "solid.png", test::solidPicture(50, 40, 30, 200, 90)), 0},
        {"darkening jpeg",
         test::writeJpeg(tmp / "dark.jpg", test::horizontalGradient(1024, 768, 255, 0)), 1},
        {"darkening png",
         test::writePng(tmp / "dark.png", test::horizontalGradient(90, 8, 250, 10)), 1},
        {"brightening jpeg",
         test::writeJpeg(tmp / "bright.jpg", test::horizontalGradient(1024, 768, 0, 255)), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bits = hashOf(c.path);
        ASSERT_EQ(bits.size(), 64u);
        EXPECT_EQ(std::count(bits.begin(), bits.end(), c.expected), 64);
    }
}

// A resized copy, a quality-30 re-encode and a PNG copy must each stay within 5 of 64 bits of the
// original, while each of three other generated scenes must differ in at least 16.
TEST(DHAAlgorithm, CopiesStayCloseAndUnrelatedPicturesFarApart) {
    test::TempDir tmp;
    const auto photo = test::scene(800, 600, 11);
    const auto original = hashOf(test::writeJpeg(tmp / "o.jpg", photo));
    EXPECT_LE(distance(original, hashOf(test::writeJpeg(tmp / "half.jpg", test::halfSize(photo)))),
              5);
    EXPECT_LE(distance(original, hashOf(test::writeJpeg(tmp / "low.jpg", photo, {.quality = 30}))),
              5);
    EXPECT_LE(distance(original, hashOf(test::writePng(tmp / "o.png", photo))), 5);
    for (uint32_t seed : {12u, 13u, 14u}) {
        const auto other = hashOf(test::writeJpeg(tmp / "x.jpg", test::scene(800, 600, seed)));
        EXPECT_GE(distance(original, other), 16) << "seed " << seed;
    }
}

TEST(DHAAlgorithm, TransparentAreasCountAsBlack) {
    test::TempDir tmp;
    // Left half: white but fully transparent, right half: opaque grey. Drawn over transparent
    // black, the left is darker than the right, so no pixel beats its right-hand neighbour.
    const auto path = test::writePng(
        tmp / "a.png", test::withAlpha(test::solidPicture(90, 80, 255, 255, 255), 255, 0));
    const auto bits = hashOf(path);
    ASSERT_EQ(bits.size(), 64u);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0), 64);
}

TEST(DHAAlgorithm, ComparesWithinRowsOnly) {
    test::TempDir tmp;
    // Decoded at its own size: grey rows 100 50 0 | 255 200 250. The pair 0 → 255 crosses a row
    // end and must not count.
    test::Picture p = test::solidPicture(3, 2, 0, 0, 0);
    const uint8_t levels[6] = {100, 50, 0, 255, 200, 250};
    for (int i = 0; i < 6; ++i) {
        uint8_t* px = p.at(i % 3, i / 3);
        px[0] = px[1] = px[2] = levels[i];
    }
    const auto path = test::writePng(tmp / "p.png", p);
    // Two comparisons per row: 100 > 50 and 50 > 0 give 1 and 1, then 255 > 200 gives 1 and 200 <
    // 250 gives 0. The 0 → 255 step across the row end is never compared.
    EXPECT_EQ(DHAAlgorithm::grayImage(path, 3, 2).at("DHA"), (std::vector<int>{1, 1, 1, 0}));
    // A width of 1 has no neighbours to compare, and a width of 0 or a negative height yields
    // nothing either.
    EXPECT_TRUE(DHAAlgorithm::grayImage(path, 1, 8).at("DHA").empty());
    EXPECT_TRUE(DHAAlgorithm::grayImage(path, 0, 8).at("DHA").empty());
    EXPECT_TRUE(DHAAlgorithm::grayImage(path, 9, -3).at("DHA").empty());
}

// A text file, a JPEG cut to 400 bytes and a missing path all make differenceBits fail. grayImage
// still returns 64 values from 0 to 4 with at least one above 1, so the result cannot equal the
// 0/1 hash of any real picture.
TEST(DHAAlgorithm, UndecodableFilesGiveRandomValuesThatMatchNothing) {
    test::TempDir tmp;
    const auto text = test::writeText(tmp / "notes.jpg", "not a picture\n");
    const auto truncated = test::truncatedCopy(
        test::writeJpeg(tmp / "t.jpg", test::scene(200, 150, 1)), tmp / "cut.jpg", 400);
    for (const auto& path : {text, truncated, tmp / "missing.png"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(DHAAlgorithm::differenceBits(path, 9, 8));
        const auto bits = hashOf(path);
        ASSERT_EQ(bits.size(), 64u);
        EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](int v) { return v >= 0 && v <= 4; }));
        EXPECT_TRUE(std::any_of(bits.begin(), bits.end(), [](int v) { return v > 1; }));
    }
    // The fallback follows the requested grid: (3 − 1) × 5 = 10 values.
    EXPECT_EQ(DHAAlgorithm::grayImage(text, 3, 5).at("DHA").size(), 10u);
}

// Each channel's weighted share is truncated before the three are summed, so white gives 76 + 150
// + 28 = 254, not 255, and 10, 10, 10 gives 9.
TEST(DHAAlgorithm, GreyLevelTruncatesEachProduct) {
    struct Case {
        uint8_t r, g, b;
        int grey;
    } cases[] = {
        {255, 255, 255, 254},  // 76 + 150 + 28
        {10, 10, 10, 9},       // 3 + 5 + 1, where rounding the sum would give 10
        {0, 0, 0, 0},         {100, 0, 0, 30}, {0, 0, 9, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DHAAlgorithm::grayLevel(c.r, c.g, c.b), c.grey)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(DHAAlgorithm, HashValuePutsTheFirstBitHighest) {
    std::vector<int> bits(64, 0);
    bits[0] = 1;
    bits[63] = 1;
    // Value 0 becomes the most significant bit and value 63 the least significant.
    EXPECT_EQ(DHAAlgorithm::hashValue(bits), 0x8000000000000001ull);
    EXPECT_EQ(DHAAlgorithm::hashValue(std::vector<int>(64, 1)), ~0ull);
}

}  // namespace
}  // namespace clarimond
