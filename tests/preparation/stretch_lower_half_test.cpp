/*
 * Checks a contrast stretch that takes its statistics from rows 125 to 249 of intRaster and
 * rewrites only those rows. The mean and the number of darker cells give a width, and base is 255
 * minus that width. Values from base to 255 are spread linearly over 0 to 255 and truncated, and
 * values below base become 0. Most tests draw a lower half whose statistics can be worked out by
 * hand and compare exact results.
 */
#include "preparation/stretch_lower_half.h"

#include <gtest/gtest.h>

#include <vector>

#include "workspace_fixture.h"

namespace talvik {
namespace {

using test::cell;
using test::fillInts;
using test::makeWorkspace;

// Rows are stored one after another, so a single index splits the raster: the upper half lies
// below it, the lower half from it to kRasterSize.
constexpr int kLowerFirstCell = 125 * kRasterWidth;

// A pattern in the upper half that the stage must leave alone.
void drawUpperPattern(DetectionWorkspace& ws) {
    for (int i = 0; i < kLowerFirstCell; ++i) {
        ws.intRaster[i] = (i * 17) % 256;
    }
}

void expectUpperPattern(const DetectionWorkspace& ws) {
    for (int i = 0; i < kLowerFirstCell; ++i) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(ws.intRaster[i], (i * 17) % 256) << "cell " << i;
    }
}

TEST(StretchLowerHalf, UniformLowerHalfIsUnchanged) {
    for (int32_t value : {0, 77, 255}) {
        auto ws = makeWorkspace();
        drawUpperPattern(*ws);
        fillInts(*ws, 0, 125, kRasterWidth, kRasterHeight, value);
        stretchLowerHalf(*ws);
        expectUpperPattern(*ws);
        for (int i = kLowerFirstCell; i < kRasterSize; ++i) {
            ASSERT_EQ(ws->intRaster[i], value);
        }
    }
}

TEST(StretchLowerHalf, TwoLevelsSpreadOverTheBrightRange) {
    // mean 220, darkCount 62500, width (2 * 1.5 + 1) * 36 = 144, base 111.
    auto ws = makeWorkspace();
    drawUpperPattern(*ws);
    for (int i = kLowerFirstCell; i < kRasterSize; ++i) {
        ws->intRaster[i] = (i % 2 == 0) ? 200 : 240;
    }
    stretchLowerHalf(*ws);
    expectUpperPattern(*ws);
    for (int i = kLowerFirstCell; i < kRasterSize; ++i) {
        // (200 - 111) * 255 / 144 = 157.6 and (240 - 111) * 255 / 144 = 228.4, both truncated.
        ASSERT_EQ(ws->intRaster[i], (i % 2 == 0) ? 157 : 228);
    }
}

TEST(StretchLowerHalf, ValuesBelowBaseBecomeZeroAndWhiteStaysWhite) {
    // 1000 values of 10, 62000 of 200, 61999 of 240 and one 255:
    // mean 218.32012, darkCount 63000, width 149.82238, base 105.17762.
    auto ws = makeWorkspace();
    fillInts(*ws, 0, 125, kRasterWidth, kRasterHeight, 240);
    fillInts(*ws, 0, 125, kRasterWidth, 126, 10);
    // End rows are exclusive: row 125 alone holds the 1000 tens, and rows 126 to 187 hold the
    // 62000 cells of 200.
    fillInts(*ws, 0, 126, kRasterWidth, 188, 200);
    cell(*ws, 999, 249) = 255;
    stretchLowerHalf(*ws);
    EXPECT_EQ(cell(*ws, 0, 125), 0);
    EXPECT_EQ(cell(*ws, 999, 125), 0);
    EXPECT_EQ(cell(*ws, 500, 150), 161);
    EXPECT_EQ(cell(*ws, 500, 200), 229);
    // 255 - base equals the width, so white maps to exactly full scale.
    EXPECT_EQ(cell(*ws, 999, 249), 255);
}

TEST(StretchLowerHalf, OnlyTheLowerHalfEntersTheStatistics) {
    // The same lower half under two different upper halves gives the same
    // result: the mean and the dark count are taken over rows 125..249.
    auto a = makeWorkspace();
    auto b = makeWorkspace();
    fillInts(*a, 0);
    fillInts(*b, 255);
    for (int i = kLowerFirstCell; i < kRasterSize; ++i) {
        a->intRaster[i] = b->intRaster[i] = (i % 3 == 0) ? 200 : 240;
    }
    stretchLowerHalf(*a);
    stretchLowerHalf(*b);
    for (int i = kLowerFirstCell; i < kRasterSize; ++i) {
        ASSERT_EQ(a->intRaster[i], b->intRaster[i]);
    }
    EXPECT_NE(a->intRaster[kLowerFirstCell], 200);
}

TEST(StretchLowerHalf, ResultStaysWithinByteRange) {
    auto ws = makeWorkspace();
    for (int i = 0; i < kRasterSize; ++i) {
        // The multiplier is odd, so every byte value occurs, including those at both ends of the
        // range.
        ws->intRaster[i] = (i * 7919) % 256;
    }
    stretchLowerHalf(*ws);
    for (int i = kLowerFirstCell; i < kRasterSize; ++i) {
        ASSERT_GE(ws->intRaster[i], 0);
        ASSERT_LE(ws->intRaster[i], 255);
    }
}

}  // namespace
}  // namespace talvik
