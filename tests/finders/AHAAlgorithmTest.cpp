/*
 * Checks the block-colour grid reader against small generated pictures. A 40 × 20 picture of four
 * solid quadrants is written to a temporary PNG, and block_Osx_Getblocks is asked for an n × n
 * grid of average colours under each orientation value. Further tests cover how many cells come
 * back and their clamping, the sixteen-cell fallback for files that cannot be decoded, how
 * getBlock averages and clips a raw four-byte-per-pixel buffer, bitmap-context creation with its
 * stderr messages, and the min and getPrecent helpers.
 */
#include <gtest/gtest.h>

#include "finders/AHAAlgorithm.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace clarimond {
namespace {

using Colour = std::vector<int>;
const Colour kRed{220, 20, 20}, kGreen{20, 220, 20}, kBlue{20, 20, 220}, kWhite{250, 250, 250};

// 40 × 20 picture in four quadrants: red, green over blue, white.
std::string quadrants(const test::TempDir& tmp) {
    // The black base is fully overwritten below. The quadrant borders fall at x = 20 and y = 10,
    // so a 2 × 2 grid gives cells of 20 × 10 pixels that each hold a single colour, and the
    // lossless PNG keeps their averages exact.
    test::Picture p = test::solidPicture(40, 20, 0, 0, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const Colour& c = y < 10 ? (x < 20 ? kRed : kGreen) : (x < 20 ? kBlue : kWhite);
            for (int k = 0; k < 3; ++k)
                p.at(x, y)[k] = static_cast<uint8_t>(c[static_cast<size_t>(k)]);
        }
    return test::writePng(tmp / "q.png", p);
}

// The expected layouts show what each value does: 2 mirrors left to right, 3 turns the picture
// half round, 4 mirrors top to bottom, 6 and 8 turn it a quarter each way, and 5 and 7 swap it
// across a diagonal. The values 9 and 0, outside 1 to 8, keep the layout of 1.
TEST(AHAAlgorithm, OrientationDecidesWhereEachQuadrantLands) {
    test::TempDir tmp;
    const auto path = quadrants(tmp);
    struct Case {
        int orientation;
        Colour cells[4];  // top-left, top-right, bottom-left, bottom-right
    } cases[] = {
        {1, {kRed, kGreen, kBlue, kWhite}}, {2, {kGreen, kRed, kWhite, kBlue}},
        {3, {kWhite, kBlue, kGreen, kRed}}, {4, {kBlue, kWhite, kRed, kGreen}},
        {5, {kRed, kBlue, kGreen, kWhite}}, {6, {kBlue, kRed, kWhite, kGreen}},
        {7, {kWhite, kGreen, kBlue, kRed}}, {8, {kGreen, kWhite, kRed, kBlue}},
        {9, {kRed, kGreen, kBlue, kWhite}}, {0, {kRed, kGreen, kBlue, kWhite}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        // Cells are indexed in row order: 0 and 1 on the top row, 2 and 3 on the bottom row.
        auto cells = AHAAlgorithm::block_Osx_Getblocks(path, 2, c.orientation);
        ASSERT_TRUE(cells);
        ASSERT_EQ(cells->size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(cells->at(i), c.cells[i]) << "cell " << i;
    }
}

// A 64 × 48 picture split by 4 gives 16 cells of 16 × 12 pixels. Each channel is allowed to differ
// by up to 3 because JPEG is lossy.
TEST(AHAAlgorithm, GridCellsCoverThePicture) {
    test::TempDir tmp;
    auto solid = AHAAlgorithm::block_Osx_Getblocks(
        test::writeJpeg(tmp / "s.jpg", test::solidPicture(64, 48, 90, 140, 30)), 4, 1);
    ASSERT_TRUE(solid);
    ASSERT_EQ(solid->size(), 16u);
    for (const auto& [cell, colour] : *solid)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(colour[static_cast<size_t>(k)],
                        (Colour{90, 140, 30})[static_cast<size_t>(k)], 3)
                << cell;
    // More cells than pixels: one-pixel cells, the last ones clamped to the edge.
    auto tiny = AHAAlgorithm::block_Osx_Getblocks(quadrants(tmp), 50, 1);
    // Splitting 40 × 20 pixels into 50 × 50 cells still gives 2500 cells. The last one, at index
    // 49 × 50 + 49, is clamped to the bottom-right pixel, which is white.
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size(), 2500u);
    EXPECT_EQ(tiny->at(49 * 50 + 49), kWhite);
    // A division count of 0 gives an empty result, not a failure.
    EXPECT_TRUE(AHAAlgorithm::block_Osx_Getblocks(quadrants(tmp), 0, 1)->empty());
}

// Text stored under a .png name is not decoded. For every n tried, the result is 16 cells, all of
// the first cell's colour, with channels from 0 to 254.
TEST(AHAAlgorithm, UndecodableFilesGiveSixteenCellsOfOneRandomColour) {
    test::TempDir tmp;
    for (int n : {2, 3, 8}) {
        auto cells = AHAAlgorithm::block_Osx_Getblocks(test::writeText(tmp / "x.png", "text"),
                                                       static_cast<int16_t>(n), 1);
        ASSERT_TRUE(cells);
        ASSERT_EQ(cells->size(), 16u);
        for (const auto& [cell, colour] : *cells) {
            EXPECT_EQ(colour, cells->at(0));
            for (int v : colour) EXPECT_TRUE(v >= 0 && v <= 254);
        }
    }
}

TEST(AHAAlgorithm, GetBlockAveragesWithTruncation) {
    // 3 × 2 RGBX buffer.
    const uint8_t buffer[] = {10, 20, 30, 0, 11, 21, 31, 0, 0,   0,   0,   0,
                              12, 22, 32, 0, 13, 23, 33, 0, 255, 255, 255, 0};
    // The buffer rows are 3 pixels × 4 bytes. The red channel of the 2 × 2 block at the origin is
    // 10 + 11 + 12 + 13 = 46, and 46 / 4 truncates to 11.
    EXPECT_EQ(AHAAlgorithm::getBlock(buffer, 3, 2, 0, 0, 2, 2),
              (Colour{11, 21, 31}));  // 46/4 = 11.5 → 11
    EXPECT_EQ(AHAAlgorithm::getBlock(buffer, 3, 2, 2, 1, 1, 1), (Colour{255, 255, 255}));
    // A block of zero width averages to black, with no division by zero.
    EXPECT_EQ(AHAAlgorithm::getBlock(buffer, 3, 2, 0, 0, 0, 2), (Colour{0, 0, 0}));
    EXPECT_EQ(AHAAlgorithm::getBlock(buffer, 3, 2, 2, 1, 5, 5),
              (Colour{255, 255, 255}));  // clipped
}

TEST(AHAAlgorithm, BitmapContextAndItsMessages) {
    // Four bytes per pixel: 3 pixels give a 12-byte row, and 2 rows give 24 zero bytes.
    auto ctx = AHAAlgorithm::MyCreateBitmapContext(3, 2);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->bytesPerRow, 12u);
    EXPECT_EQ(ctx->data, std::vector<uint8_t>(24, 0));

    testing::internal::CaptureStderr();
    // The two failures are told apart only by their stderr text. Width 0 reports a missing
    // context, while a negative width fails earlier, at allocation. Neither message ends in a
    // newline.
    EXPECT_FALSE(AHAAlgorithm::MyCreateBitmapContext(0, 5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Context not created!");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AHAAlgorithm::MyCreateBitmapContext(-1, 5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Memory not allocated!");
}

TEST(AHAAlgorithm, SmallHelpers) {
    EXPECT_EQ(AHAAlgorithm::min(3, -4), -4);
    EXPECT_EQ(AHAAlgorithm::min(7, 7), 7);
    // The smaller argument is divided by the larger, so the order of the arguments does not
    // matter.
    EXPECT_DOUBLE_EQ(AHAAlgorithm::getPrecent(50, 200), 0.25);
    EXPECT_DOUBLE_EQ(AHAAlgorithm::getPrecent(200, 50), 0.25);
    EXPECT_DOUBLE_EQ(AHAAlgorithm::getPrecent(3, 3), 1.0);
}

}  // namespace
}  // namespace clarimond
