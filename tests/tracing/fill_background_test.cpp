#include "tracing/fill_background.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tracing_fixture.h"

namespace talvik::test {
namespace {

// The flood worked out row by row: after the frame, a bright pixel is
// background when the pixel above it is, or when it lies in one horizontal
// bright run with such a pixel. Nothing ever climbs back toward row 0.
std::vector<uint8_t> expectedFill(std::vector<uint8_t> b) {
    auto at = [&](int r, int x) -> uint8_t& { return b[r * kRasterWidth + x]; };
    for (int x = 0; x < kRasterWidth; ++x) {
        at(0, x) = 0;
        at(249, x) = 0;
        at(1, x) = 1;
        at(248, x) = 1;
    }
    for (int r = 0; r < kRasterHeight; ++r) {
        at(r, 0) = 0;
        at(r, 999) = 0;
        at(r, 1) = 1;
        at(r, 998) = 1;
    }
    std::vector<uint8_t> reached(kRasterSize, 0);
    for (int x = 1; x <= 998; ++x) {
        reached[kRasterWidth + x] = 1;
    }
    for (int r = 2; r < kRasterHeight; ++r) {
        int x = 0;
        while (x < kRasterWidth) {
            if (at(r, x) != 1) {
                ++x;
                continue;
            }
            const int start = x;
            bool fromAbove = false;
            while (x < kRasterWidth && at(r, x) == 1) {
                fromAbove = fromAbove || reached[(r - 1) * kRasterWidth + x] != 0;
                ++x;
            }
            if (fromAbove) {
                for (int c = start; c < x; ++c) {
                    reached[r * kRasterWidth + c] = 1;
                }
            }
        }
    }
    std::vector<uint8_t> out(kRasterSize);
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            const bool frame = r == 0 || r == 249 || x == 0 || x == 999;
            out[r * kRasterWidth + x] = frame || reached[r * kRasterWidth + x] ? 1 : 0;
        }
    }
    return out;
}

class FillBackgroundTest : public TracingTest {
protected:
    void expectFloodAsWorkedOut() {
        const std::vector<uint8_t> expected = expectedFill(marks());
        fillBackground(ws());
        const std::vector<uint8_t> actual = marks();
        int differences = 0;
        for (int i = 0; i < kRasterSize; ++i) {
            if (actual[i] != expected[i] && ++differences <= 5) {
                ADD_FAILURE() << "row " << i / kRasterWidth << " column " << i % kRasterWidth
                              << ": " << int(actual[i]) << " != " << int(expected[i]);
            }
        }
        EXPECT_EQ(differences, 0);
    }
};

TEST_F(FillBackgroundTest, AllBrightStaysBright) {
    fillMarks(1);
    fillBackground(ws());
    EXPECT_EQ(countMarks(1), kRasterSize);
}

TEST_F(FillBackgroundTest, AllDarkLeavesTheFrameAndItsCorridors) {
    fillMarks(0);
    fillBackground(ws());
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            const bool interior = r >= 2 && r <= 247 && x >= 2 && x <= 997;
            ASSERT_EQ(mark(r, x), interior ? 0 : 1) << r << "," << x;
        }
    }
}

TEST_F(FillBackgroundTest, EnclosedBrightBlockAndMarkedPixelsEndDark) {
    fillMarks(1);
    markRect(100, 120, 400, 450, 0);
    markRect(105, 115, 410, 440, 1);
    mark(50, 50) = 2;  // a refinement mark in the open background
    fillBackground(ws());
    EXPECT_EQ(mark(110, 420), 0);
    EXPECT_EQ(mark(50, 50), 0);
    EXPECT_EQ(mark(50, 51), 1);
    EXPECT_EQ(countMarks(0), 21 * 51 + 1);
}

TEST_F(FillBackgroundTest, PocketUnderAnOverhangEndsDarkOneOpenUpwardStaysBright) {
    fillMarks(1);
    // Overhang: a roof with walls, open only toward the palm side.
    markRect(100, 100, 100, 300, 0);
    markRect(100, 200, 100, 100, 0);
    markRect(100, 200, 300, 300, 0);
    // Cup: walls and a floor, open toward row 0.
    markRect(100, 200, 500, 500, 0);
    markRect(100, 200, 700, 700, 0);
    markRect(200, 200, 500, 700, 0);
    fillBackground(ws());
    EXPECT_EQ(mark(150, 200), 0);
    EXPECT_EQ(mark(200, 299), 0);
    EXPECT_EQ(mark(201, 200), 1);  // below the pocket: reached around the walls
    EXPECT_EQ(mark(150, 600), 1);
    EXPECT_EQ(mark(199, 699), 1);
}

TEST_F(FillBackgroundTest, TheCorridorInColumnOneReachesWhatTouchesColumnTwo) {
    fillMarks(0);
    markRect(150, 160, 2, 20, 1);
    markRect(170, 180, 3, 20, 1);
    markRect(150, 160, 980, 997, 1);
    fillBackground(ws());
    EXPECT_EQ(mark(155, 20), 1);
    EXPECT_EQ(mark(175, 10), 0);
    EXPECT_EQ(mark(155, 980), 1);
}

TEST_F(FillBackgroundTest, CornerContactDoesNotConnect) {
    fillMarks(0);
    markRect(2, 2, 100, 110, 1);  // below the seed row: reached
    markRect(3, 3, 111, 120, 1);  // touches the run above only at a corner
    markRect(3, 3, 110, 110, 0);
    fillBackground(ws());
    EXPECT_EQ(mark(2, 105), 1);
    EXPECT_EQ(mark(3, 115), 0);
}

TEST_F(FillBackgroundTest, RandomRastersGiveTheWorkedOutFlood) {
    std::mt19937 random(7);
    for (double density : {0.3, 0.5, 0.62, 0.8}) {
        std::bernoulli_distribution bright(density);
        for (int i = 0; i < kRasterSize; ++i) {
            ws().byteRaster[i] = bright(random) ? 1 : (bright(random) ? 2 : 0);
        }
        SCOPED_TRACE(density);
        expectFloodAsWorkedOut();
    }
}

TEST_F(FillBackgroundTest, BlocksAndWindingChannelsGiveTheWorkedOutFlood) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> row(2, 240);
    std::uniform_int_distribution<int> column(2, 990);
    std::uniform_int_distribution<int> size(1, 40);
    for (int image = 0; image < 5; ++image) {
        fillMarks(1);
        for (int block = 0; block < 150; ++block) {
            const int r = row(random);
            const int x = column(random);
            markRect(r, std::min(247, r + size(random) / 4), x, std::min(997, x + size(random)),
                     block % 3 == 0 ? 1 : 0);
        }
        SCOPED_TRACE(image);
        expectFloodAsWorkedOut();
    }
}

TEST_F(FillBackgroundTest, RowsOfSinglePixelRunsFillTheQueueMost) {
    // Every odd column bright in every row: 499 runs per row. A flood never
    // has more than 499 spans pending at once (runs of two neighbouring rows
    // pending together share the row's 998 inner columns), and this raster
    // reaches that; it must neither lose spans nor touch memory beyond the
    // ring.
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            mark(r, x) = x % 2;
        }
    }
    expectFloodAsWorkedOut();
    // Alternate rows of single pixels and of runs of three over pairs of
    // single pixels: every run splits below.
    for (int r = 0; r < kRasterHeight; ++r) {
        for (int x = 0; x < kRasterWidth; ++x) {
            mark(r, x) = r % 2 == 0 ? (x % 4 != 3 ? 1 : 0) : x % 2;
        }
    }
    expectFloodAsWorkedOut();
}

}  // namespace
}  // namespace talvik::test
