#include "tracing/binarize_with_growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tracing_fixture.h"

namespace talvik::test {
namespace {

class BinarizeTest : public TracingTest {
protected:
    // Brings the mean of one half (0: rows 0..124, 1: rows 125..249) to
    // exactly `mean` by changing pixels of three rows far from the drawings,
    // so that the thresholds are known exactly: for a mean of 100 the upper
    // seed and growth thresholds are 81 and 90, the lower ones 90 and 100.
    void balanceHalf(int half, int64_t mean) {
        const int first = half * 125;
        int64_t sum = 0;
        for (int r = first; r < first + 125; ++r) {
            for (int x = 0; x < kRasterWidth; ++x) {
                sum += grey(r, x);
            }
        }
        int64_t deficit = mean * 125000 - sum;
        for (int r = first + 60; r < first + 63 && deficit != 0; ++r) {
            for (int x = 0; x < kRasterWidth && deficit != 0; ++x) {
                int32_t& v = grey(r, x);
                const int64_t change =
                    deficit > 0 ? std::min<int64_t>(deficit, 255 - v) : std::max<int64_t>(deficit, -v);
                v = static_cast<int32_t>(v + change);
                deficit -= change;
            }
        }
        ASSERT_EQ(deficit, 0);
    }

    void balance(int64_t upperMean, int64_t lowerMean) {
        balanceHalf(0, upperMean);
        balanceHalf(1, lowerMean);
    }

    void noFingerLines() { ws().fingerLineCount = 0; }
};

TEST_F(BinarizeTest, UniformHalvesHaveNoSeeds) {
    // All 0 gives thresholds of 0 and nothing lies below them; a uniform
    // value v > 0 is never below 0.81 v.
    for (int32_t value : {0, 1, 37, 255}) {
        fillGrey(value);
        greyRect(125, 249, 0, 999, value == 0 ? 0 : 200);
        noFingerLines();
        binarizeWithGrowth(ws());
        EXPECT_EQ(countMarks(1), kRasterSize) << "value " << value;
    }
}

TEST_F(BinarizeTest, ValueEqualToSeedThresholdIsBright) {
    fillGrey(100);
    grey(20, 100) = 81;  // upper seed threshold
    grey(20, 200) = 80;
    grey(200, 100) = 90;  // lower seed threshold
    grey(200, 200) = 89;
    balance(100, 100);
    noFingerLines();
    binarizeWithGrowth(ws());
    EXPECT_EQ(mark(20, 100), 1);
    EXPECT_EQ(mark(20, 200), 0);
    EXPECT_EQ(mark(200, 100), 1);
    EXPECT_EQ(mark(200, 200), 0);
    EXPECT_EQ(countMarks(0), 2);
}

TEST_F(BinarizeTest, ValueEqualToGrowthThresholdStopsGrowth) {
    fillGrey(100);
    // Upper half, growth threshold 90, both directions from a seed.
    grey(30, 300) = 50;
    greyRow(30, 294, {90, 89, 89, 89, 89, 89});
    greyRow(30, 301, {89, 89, 89, 89, 89, 90, 89});
    // Lower half, growth threshold 100 (the mean itself).
    grey(220, 300) = 50;
    greyRow(220, 301, {99, 99, 99, 100, 99});
    balance(100, 100);
    noFingerLines();
    binarizeWithGrowth(ws());

    for (int x = 295; x <= 305; ++x) {
        EXPECT_EQ(mark(30, x), 0) << x;
    }
    EXPECT_EQ(mark(30, 294), 1);
    EXPECT_EQ(mark(30, 306), 1);
    EXPECT_EQ(mark(30, 307), 1);
    for (int x = 300; x <= 303; ++x) {
        EXPECT_EQ(mark(220, x), 0) << x;
    }
    EXPECT_EQ(mark(220, 304), 1);
    EXPECT_EQ(mark(220, 305), 1);
    EXPECT_EQ(countMarks(0), 11 + 4);
}

TEST_F(BinarizeTest, FirstPixelOfALineChangesOnlyAlongTheOtherDirection) {
    fillGrey(100);
    // Row 40: growth from column 5 stops at column 1.
    greyRow(40, 0, {85, 85, 85, 85, 85, 50});
    // Column 0: a seed at row 51 grows up into row 50 by vertical growth.
    grey(50, 0) = 85;
    grey(51, 0) = 50;
    // Row 0 of a column is not reached from below; row 2 is.
    grey(0, 700) = 85;
    grey(1, 700) = 50;
    grey(2, 700) = 85;
    balance(100, 100);
    noFingerLines();
    binarizeWithGrowth(ws());

    EXPECT_EQ(mark(40, 0), 1);
    for (int x = 1; x <= 5; ++x) {
        EXPECT_EQ(mark(40, x), 0) << x;
    }
    EXPECT_EQ(mark(50, 0), 0);
    EXPECT_EQ(mark(51, 0), 0);
    EXPECT_EQ(mark(0, 700), 1);
    EXPECT_EQ(mark(1, 700), 0);
    EXPECT_EQ(mark(2, 700), 0);
}

TEST_F(BinarizeTest, GrowthFromTheUpperHalfStopsAtRow124) {
    // Lower mean 50: a value of 60 in row 125 is neither a lower seed (45)
    // nor grows in the lower half (50), but it lies below the upper growth
    // threshold (90).
    fillGrey(100);
    greyRect(125, 249, 0, 999, 50);
    grey(124, 600) = 50;
    grey(125, 600) = 60;
    grey(123, 600) = 85;  // control: upward growth inside the half
    balance(100, 50);
    noFingerLines();
    binarizeWithGrowth(ws());
    EXPECT_EQ(mark(124, 600), 0);
    EXPECT_EQ(mark(123, 600), 0);
    EXPECT_EQ(mark(125, 600), 1);
}

TEST_F(BinarizeTest, GrowthFromTheLowerHalfNeverEntersRow125OrAbove) {
    // Upper mean 100 (growth 90), lower mean 200 (seed 180, growth 200).
    fillGrey(100);
    greyRect(125, 249, 0, 999, 200);
    grey(125, 600) = 150;  // lower seed in the border row
    grey(124, 600) = 85;   // below the upper growth threshold, not a seed
    grey(126, 650) = 150;
    grey(125, 650) = 190;  // would grow, but is the first row of the half
    grey(127, 700) = 150;
    grey(126, 700) = 190;  // control: grows
    balance(100, 200);
    noFingerLines();
    binarizeWithGrowth(ws());
    EXPECT_EQ(mark(125, 600), 0);
    EXPECT_EQ(mark(124, 600), 1);
    EXPECT_EQ(mark(126, 650), 0);
    EXPECT_EQ(mark(125, 650), 1);
    EXPECT_EQ(mark(126, 700), 0);
}

TEST_F(BinarizeTest, TwoSweepsTurnTwoCornersButNotThree) {
    fillGrey(100);
    grey(10, 100) = 50;
    greyRect(11, 20, 100, 100, 85);   // down from the seed: first vertical pass
    greyRect(20, 20, 101, 110, 85);   // right: second horizontal pass
    greyRect(11, 19, 110, 110, 85);   // up: second vertical pass
    greyRect(11, 11, 111, 120, 85);   // right again: would need a third sweep
    balance(100, 100);
    noFingerLines();
    binarizeWithGrowth(ws());

    EXPECT_EQ(mark(10, 100), 0);
    for (int r = 11; r <= 20; ++r) {
        EXPECT_EQ(mark(r, 100), 0) << r;
        EXPECT_EQ(mark(r, 110), 0) << r;
    }
    for (int x = 101; x <= 110; ++x) {
        EXPECT_EQ(mark(20, x), 0) << x;
    }
    for (int x = 111; x <= 120; ++x) {
        EXPECT_EQ(mark(11, x), 1) << x;
    }
    EXPECT_EQ(countMarks(0), 1 + 10 + 10 + 9);
}

TEST_F(BinarizeTest, BandsFollowTheCountedFingerLinesTruncated) {
    fillGrey(100);
    greyRect(0, 0, 500, 500, 0);
    greyRect(0, 0, 300, 300, 0);
    ws().fingerLineCount = 1;
    buildLineSegment(500.7, 0, 500.2, 125, 0, ws().fingerLines[0]);
    // Beyond the count: must not be drawn although its start is dark.
    buildLineSegment(300, 0, 300, 125, 0, ws().fingerLines[1]);
    binarizeWithGrowth(ws());

    for (int r = 1; r <= 125; ++r) {
        EXPECT_EQ(mark(r, 484), 1) << r;
        EXPECT_EQ(mark(r, 485), 0) << r;
        EXPECT_EQ(mark(r, 514), 0) << r;
        EXPECT_EQ(mark(r, 515), 1) << r;
    }
    EXPECT_EQ(mark(126, 500), 1);
    EXPECT_EQ(countMarks(0), 2 + 125 * 30);
}

class FingerBandTest : public TracingTest {
protected:
    void SetUp() override { fillMarks(1); }
    // True when row r holds exactly the band around centre x and nothing else.
    bool bandAt(int r, int x) {
        for (int c = 0; c < kRasterWidth; ++c) {
            const bool inside = c >= x - 15 && c <= x + 14;
            if (mark(r, c) != (inside ? 0 : 1)) {
                return false;
            }
        }
        return true;
    }
    bool rowBright(int r) {
        for (int c = 0; c < kRasterWidth; ++c) {
            if (mark(r, c) != 1) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(FingerBandTest, StartsAtTheTopWhenTheLineStartsDark) {
    mark(0, 500) = 0;
    darkenFingerBand(500, 500, ws());
    for (int r = 1; r <= 125; ++r) {
        EXPECT_TRUE(bandAt(r, 500)) << r;
    }
    EXPECT_TRUE(rowBright(126));
    EXPECT_EQ(mark(0, 499), 1);
}

TEST_F(FingerBandTest, BrightCentresDrawNothing) {
    darkenFingerBand(400, 460, ws());
    EXPECT_EQ(countMarks(1), kRasterSize);
}

TEST_F(FingerBandTest, StartsAtTheFirstDarkCentreAndGoesOnWithoutTests) {
    mark(60, 500) = 0;
    darkenFingerBand(500, 500, ws());
    for (int r = 0; r < 60; ++r) {
        EXPECT_EQ(mark(r, 500), 1) << r;
    }
    for (int r = 60; r <= 125; ++r) {
        EXPECT_TRUE(bandAt(r, 500)) << r;
    }
}

TEST_F(FingerBandTest, StartOutsideTheRasterIsUnarmed) {
    // The line ends at column 100 of row 125; before that its centres are
    // bright, so only the last row gets a band.
    mark(125, 100) = 0;
    darkenFingerBand(-10, 100, ws());
    for (int r = 0; r < 125; ++r) {
        EXPECT_TRUE(rowBright(r)) << r;
    }
    EXPECT_TRUE(bandAt(125, 100));
}

TEST_F(FingerBandTest, FortyFiveDegreesTakesTheFlatBranch) {
    // n = 125: one visit per column, the row advancing with every step.
    mark(0, 100) = 0;
    darkenFingerBand(100, 225, ws());
    for (int r = 1; r <= 125; ++r) {
        EXPECT_EQ(mark(r, 100 + r - 15), 0) << r;
        EXPECT_EQ(mark(r, 100 + r + 14), 0) << r;
        EXPECT_EQ(mark(r, 100 + r + 15), 1) << r;
    }
    EXPECT_TRUE(rowBright(126));
}

TEST_F(FingerBandTest, SteepLineMovesOneColumnAtATime) {
    // n = 62 < 125: every row is visited once, the column stepping left.
    mark(0, 600) = 0;
    darkenFingerBand(600, 538, ws());
    int previous = 600;
    for (int r = 1; r <= 125; ++r) {
        int left = -1;
        for (int c = 0; c < kRasterWidth; ++c) {
            if (mark(r, c) == 0) {
                left = c;
                break;
            }
        }
        const int centre = left + 15;
        EXPECT_TRUE(centre == previous || centre == previous - 1) << r;
        previous = centre;
    }
    EXPECT_EQ(previous, 538);
}

TEST_F(FingerBandTest, VisitsOnlyWhereTheBandFitsInsideTheFrame) {
    struct Case {
        int x;
        bool drawn;
    };
    for (Case c : {Case{15, false}, Case{16, true}, Case{984, true}, Case{985, false}}) {
        fillMarks(1);
        mark(0, c.x) = 0;
        darkenFingerBand(c.x, c.x, ws());
        EXPECT_EQ(countMarks(0), c.drawn ? 1 + 125 * 30 : 1) << c.x;
        if (c.drawn) {
            EXPECT_TRUE(bandAt(60, c.x)) << c.x;
        }
    }
}

}  // namespace
}  // namespace talvik::test
