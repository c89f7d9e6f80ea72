/*
 * Checks a smoothing stage that works in two passes over a workspace. The row pass reads intRaster
 * and writes byteRaster; the column pass reads byteRaster and writes the result back to intRaster.
 * Each pass weighs a cell by a half and its two neighbours by a quarter, in truncating integer
 * arithmetic, so results can come out slightly darker than exact weights would give. The outermost
 * columns are copied from their neighbours in byteRaster and the outermost rows in intRaster,
 * which is why the tests look at both rasters.
 */
#include "preparation/smooth_raster.h"

#include <gtest/gtest.h>

#include "workspace_fixture.h"

namespace talvik {
namespace {

using test::cell;
using test::fillInts;
using test::makeWorkspace;

struct UniformCase {
    int32_t value;
    int32_t afterOne;
};

class UniformSmoothing : public ::testing::TestWithParam<UniformCase> {};

// The halves are truncated separately: (p + s) >> 2 plus q >> 1.
TEST_P(UniformSmoothing, EveryCellTakesTheSeparatelyTruncatedValue) {
    const UniformCase c = GetParam();
    auto ws = makeWorkspace();
    fillInts(*ws, c.value);
    smoothRaster(*ws);
    for (int i = 0; i < kRasterSize; ++i) {
        ASSERT_EQ(ws->intRaster[i], c.afterOne) << "cell " << i;
    }
    // A second application is a fixed point for these values.
    smoothRaster(*ws);
    for (int i = 0; i < kRasterSize; ++i) {
        // One step of the formula is enough for both passes, because afterOne maps to itself: 254
        // gives (508 >> 2) + (254 >> 1) = 127 + 127 = 254.
        ASSERT_EQ(ws->intRaster[i], ((2 * c.afterOne) >> 2) + (c.afterOne >> 1))
            << "cell " << i;
    }
}

// Odd values lose one to truncation: 3 gives (6 >> 2) + (3 >> 1) = 1 + 1 = 2, and 2 then stays 2.
// Even values such as 100 pass unchanged.
INSTANTIATE_TEST_SUITE_P(Values, UniformSmoothing,
                         ::testing::Values(UniformCase{255, 254}, UniformCase{1, 0},
                                           UniformCase{100, 100}, UniformCase{0, 0},
                                           UniformCase{3, 2}));

TEST(SmoothRaster, UniformWhiteSettlesAt254) {
    auto ws = makeWorkspace();
    fillInts(*ws, 255);
    for (int pass = 0; pass < 5; ++pass) {
        smoothRaster(*ws);
        EXPECT_EQ(cell(*ws, 500, 100), 254);
    }
}

TEST(SmoothRaster, SingleBrightPixelSpreadsAsSeparableKernel) {
    auto ws = makeWorkspace();
    fillInts(*ws, 0);
    const int x = 400;
    const int r = 100;
    cell(*ws, x, r) = 255;
    smoothRaster(*ws);
    // The row pass leaves 127 here and 63 on either side. The column pass then gives 127 >> 1 = 63
    // in the centre, 127 >> 2 = 31 above and below, 63 >> 1 = 31 beside it and 63 >> 2 = 15 at the
    // corners.
    EXPECT_EQ(cell(*ws, x, r), 63);
    EXPECT_EQ(cell(*ws, x - 1, r), 31);
    EXPECT_EQ(cell(*ws, x + 1, r), 31);
    EXPECT_EQ(cell(*ws, x, r - 1), 31);
    EXPECT_EQ(cell(*ws, x, r + 1), 31);
    EXPECT_EQ(cell(*ws, x - 1, r - 1), 15);
    EXPECT_EQ(cell(*ws, x + 1, r - 1), 15);
    EXPECT_EQ(cell(*ws, x - 1, r + 1), 15);
    EXPECT_EQ(cell(*ws, x + 1, r + 1), 15);
    // Nothing beyond the 3 x 3 neighbourhood.
    int nonZero = 0;
    for (int i = 0; i < kRasterSize; ++i) {
        nonZero += ws->intRaster[i] != 0;
    }
    EXPECT_EQ(nonZero, 9);
    // The row pass result stays in byteRaster: 63 / 127 / 63 in row r.
    EXPECT_EQ(ws->byteRaster[r * kRasterWidth + x], 127);
    EXPECT_EQ(ws->byteRaster[r * kRasterWidth + x - 1], 63);
    // The row pass does not mix rows, so the spread to row r - 1 appears only in intRaster.
    EXPECT_EQ(ws->byteRaster[(r - 1) * kRasterWidth + x], 0);
}

TEST(SmoothRaster, BordersRepeatTheirInnerNeighbours) {
    auto ws = makeWorkspace();
    // A pattern that differs at every border, so a missing copy shows.
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            cell(*ws, x, r) = (x * 7 + r * 13) % 256;
        }
    }
    fillInts(*ws, 0, 0, 3, kRasterHeight, 255);
    // This fill comes second and wins in the overlap, so the corner cells are 0 rather than 255.
    fillInts(*ws, 0, 0, kRasterWidth, 2, 0);
    for (int pass = 0; pass < 3; ++pass) {
        smoothRaster(*ws);
        for (int r = 0; r < kRasterHeight; ++r) {
            const uint8_t* row = ws->byteRaster + r * kRasterWidth;
            ASSERT_EQ(row[0], row[1]);
            ASSERT_EQ(row[999], row[998]);
        }
        for (int x = 0; x < kRasterWidth; ++x) {
            ASSERT_EQ(cell(*ws, x, 0), cell(*ws, x, 1));
            ASSERT_EQ(cell(*ws, x, 249), cell(*ws, x, 248));
        }
    }
}

TEST(SmoothRaster, ReadsOnlyIntRasterForTheRowPass) {
    // Whatever byteRaster held before, the result is the same.
    auto a = makeWorkspace();
    auto b = makeWorkspace();
    for (int i = 0; i < kRasterSize; ++i) {
        a->intRaster[i] = b->intRaster[i] = (i * 31) % 256;
        // Stale bytes with a period other than 256 do not line up with the intRaster pattern, so
        // any that were read or left in place would show.
        b->byteRaster[i] = static_cast<uint8_t>(i % 251);
    }
    smoothRaster(*a);
    smoothRaster(*b);
    for (int i = 0; i < kRasterSize; ++i) {
        ASSERT_EQ(a->intRaster[i], b->intRaster[i]);
        ASSERT_EQ(a->byteRaster[i], b->byteRaster[i]);
    }
}

TEST(SmoothRaster, RowsAndColumnsAreSmoothedSeparately) {
    // A vertical step smooths only across columns, a horizontal step only
    // across rows.
    auto ws = makeWorkspace();
    fillInts(*ws, 0);
    fillInts(*ws, 500, 0, kRasterWidth, kRasterHeight, 200);
    smoothRaster(*ws);
    for (int r : {0, 100, 249}) {
        EXPECT_EQ(cell(*ws, 498, r), 0);
        // (0 + 200) >> 2 = 50 with a centre of 0; the next column adds its own half, 50 + (200 >>
        // 1) = 150. The column pass keeps both, since each column is uniform.
        EXPECT_EQ(cell(*ws, 499, r), 50);   // 0, 0, 200
        EXPECT_EQ(cell(*ws, 500, r), 150);  // 0, 200, 200
        EXPECT_EQ(cell(*ws, 501, r), 200);
    }
    // intRaster holds the previous result, so it has to be cleared before the second step is
    // drawn.
    fillInts(*ws, 0);
    fillInts(*ws, 0, 125, kRasterWidth, kRasterHeight, 200);
    smoothRaster(*ws);
    for (int x : {0, 500, 999}) {
        EXPECT_EQ(cell(*ws, x, 123), 0);
        EXPECT_EQ(cell(*ws, x, 124), 50);
        EXPECT_EQ(cell(*ws, x, 125), 150);
        EXPECT_EQ(cell(*ws, x, 126), 200);
    }
}

}  // namespace
}  // namespace talvik
