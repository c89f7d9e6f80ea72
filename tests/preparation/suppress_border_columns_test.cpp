#include "preparation/suppress_border_columns.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "workspace_fixture.h"

namespace talvik {
namespace {

using test::cell;
using test::fillInts;
using test::makeWorkspace;

// Runs the stage and checks the whole raster: the columns in `raised` have
// every value below fillLevel lifted to it, every other cell is unchanged.
void expectRaised(DetectionWorkspace& ws, const std::set<int>& raised,
                  int32_t fillLevel) {
    const std::vector<int32_t> before(ws.intRaster, ws.intRaster + kRasterSize);
    suppressBorderColumns(ws);
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            const int32_t old = before[r * kRasterWidth + x];
            const int32_t expected =
                raised.count(x) != 0 && old < fillLevel ? fillLevel : old;
            ASSERT_EQ(cell(ws, x, r), expected) << "column " << x << " row " << r;
        }
    }
}

std::set<int> columns(int first, int end) {
    std::set<int> set;
    for (int x = first; x < end; ++x) {
        set.insert(x);
    }
    return set;
}

TEST(SuppressBorderColumns, UniformImageIsUnchanged) {
    for (int32_t value : {0, 128, 255}) {
        auto ws = makeWorkspace();
        fillInts(*ws, value);
        expectRaised(*ws, {}, 0);
    }
}

TEST(SuppressBorderColumns, BorderColumnsAboveTheDarkLimitAreKept) {
    // A dark palm in the middle only: every border column is far brighter
    // than three quarters of the lower half's mean.
    auto ws = makeWorkspace();
    fillInts(*ws, 200);
    fillInts(*ws, 200, 60, 800, kRasterHeight, 20);
    fillInts(*ws, 0, 0, 125, kRasterHeight, 150);
    expectRaised(*ws, {}, 0);
}

TEST(SuppressBorderColumns, FillLevelComesFromTheUpperHalf) {
    // meanTop 238.35 gives fillLevel 246; meanBottom 158.35 (the palm)
    // gives darkLimit 118. Columns 5..9 (mean 150) are above the dark limit
    // but below the spread limit 191.25 of the darkest column, so the walk
    // takes them too and stops at the background.
    auto ws = makeWorkspace();
    fillInts(*ws, 240);
    fillInts(*ws, 300, 125, 700, kRasterHeight, 40);
    fillInts(*ws, 0, 0, 5, kRasterHeight, 0);
    fillInts(*ws, 5, 0, 10, kRasterHeight, 150);
    expectRaised(*ws, columns(0, 10), 246);
}

TEST(SuppressBorderColumns, OnlyTheBandWithTheDarkestColumnIsRaised) {
    // Left band: a dark band at 10..19 (30) and a darker one at 40..49 (10)
    // interrupted by a bright column 45. Right band: one band of 60 at
    // 950..960, found although it is brighter than the left band's minimum,
    // since each band starts again from the dark limit.
    auto ws = makeWorkspace();
    fillInts(*ws, 240);
    fillInts(*ws, 10, 0, 20, kRasterHeight, 30);
    fillInts(*ws, 40, 0, 50, kRasterHeight, 10);
    fillInts(*ws, 45, 0, 46, kRasterHeight, 240);
    fillInts(*ws, 950, 0, 961, kRasterHeight, 60);
    std::set<int> raised = columns(40, 45);
    const std::set<int> right = columns(950, 961);
    raised.insert(right.begin(), right.end());
    expectRaised(*ws, raised, 244);
}

TEST(SuppressBorderColumns, EqualMeansKeepTheLeftmostColumn) {
    auto ws = makeWorkspace();
    fillInts(*ws, 240);
    fillInts(*ws, 10, 0, 15, kRasterHeight, 10);
    fillInts(*ws, 40, 0, 45, kRasterHeight, 10);
    fillInts(*ws, 900, 0, 905, kRasterHeight, 10);
    fillInts(*ws, 990, 0, 995, kRasterHeight, 10);
    std::set<int> raised = columns(10, 15);
    const std::set<int> right = columns(900, 905);
    raised.insert(right.begin(), right.end());
    // meanTop = meanBottom = 240 - 20 * 230 / 1000 = 235.4: fillLevel 245.
    expectRaised(*ws, raised, 245);
}

TEST(SuppressBorderColumns, BandsStraddlingTheLimitsAreRaisedOnlyInside) {
    auto ws = makeWorkspace();
    fillInts(*ws, 240);
    fillInts(*ws, 110, 0, 141, kRasterHeight, 20);
    fillInts(*ws, 860, 0, 890, kRasterHeight, 20);
    std::set<int> raised = columns(110, 125);
    const std::set<int> right = columns(875, 890);
    raised.insert(right.begin(), right.end());
    expectRaised(*ws, raised, 240);
}

TEST(SuppressBorderColumns, ValuesAtOrAboveTheFillLevelStay) {
    // Column band 60..69 is dark in rows 0..199 and brighter than the fill
    // level (246) below: only the dark part moves, and only upward.
    auto ws = makeWorkspace();
    fillInts(*ws, 240);
    fillInts(*ws, 60, 0, 70, 200, 0);
    fillInts(*ws, 60, 200, 70, kRasterHeight, 250);
    expectRaised(*ws, columns(60, 70), 246);
    EXPECT_EQ(cell(*ws, 65, 0), 246);
    EXPECT_EQ(cell(*ws, 65, 249), 250);
}

TEST(SuppressBorderColumns, NoiseIsOnlyEverRaisedAndOnlyInTheBands) {
    auto ws = makeWorkspace();
    uint32_t state = 12345;
    for (int i = 0; i < kRasterSize; ++i) {
        state = state * 1103515245u + 12345u;
        ws->intRaster[i] = static_cast<int32_t>((state >> 16) % 256);
    }
    fillInts(*ws, 20, 0, 30, kRasterHeight, 5);
    fillInts(*ws, 930, 0, 935, kRasterHeight, 5);
    const std::vector<int32_t> before(ws->intRaster, ws->intRaster + kRasterSize);
    suppressBorderColumns(*ws);
    bool changed = false;
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            const int32_t old = before[r * kRasterWidth + x];
            const int32_t now = cell(*ws, x, r);
            ASSERT_GE(now, old);
            if (x >= 125 && x < 875) {
                ASSERT_EQ(now, old);
            }
            changed = changed || now != old;
        }
    }
    EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace talvik
