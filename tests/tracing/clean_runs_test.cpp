#include "tracing/clean_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tracing_fixture.h"

namespace talvik::test {
namespace {

using ShortRunTest = TracingTest;

TEST_F(ShortRunTest, RowRunsShorterThanTwentyBecomeBright) {
    fillMarks(1);
    // Five rows high, so that the column pass keeps what the row pass keeps.
    markRect(100, 104, 100, 118, 0);  // 19 wide
    markRect(100, 104, 200, 219, 0);  // 20 wide
    markRect(100, 104, 0, 18, 0);     // 19 wide at the left border
    markRect(100, 104, 980, 999, 0);  // 20 wide at the right border
    removeShortDarkRuns(ws());
    EXPECT_EQ(mark(102, 110), 1);
    EXPECT_EQ(mark(102, 0), 1);
    EXPECT_EQ(mark(102, 200), 0);
    EXPECT_EQ(mark(102, 999), 0);
    EXPECT_EQ(countMarks(0), 2 * 5 * 20);
}

TEST_F(ShortRunTest, ColumnRunsShorterThanFiveBecomeBright) {
    fillMarks(1);
    markRect(50, 53, 100, 129, 0);   // 4 rows
    markRect(50, 54, 200, 229, 0);   // 5 rows
    markRect(245, 249, 300, 329, 0); // 5 rows at the bottom border
    markRect(0, 3, 400, 429, 0);     // 4 rows at the top border
    removeShortDarkRuns(ws());
    EXPECT_EQ(mark(51, 110), 1);
    EXPECT_EQ(mark(1, 410), 1);
    EXPECT_EQ(mark(52, 210), 0);
    EXPECT_EQ(mark(249, 310), 0);
    EXPECT_EQ(countMarks(0), 2 * 5 * 30);
}

TEST_F(ShortRunTest, TheColumnPassSeesTheRowPass) {
    fillMarks(1);
    markRect(70, 70, 100, 400, 0);  // long, but one row high
    // A column of 5 whose middle row is a short horizontal run: the row pass
    // cuts it into runs of 2, which the column pass removes.
    markRect(80, 84, 600, 620, 0);
    markRect(82, 82, 600, 620, 1);
    markRect(82, 82, 610, 612, 0);
    removeShortDarkRuns(ws());
    EXPECT_EQ(mark(70, 200), 1);
    EXPECT_EQ(countMarks(0), 0);
}

class EdgeRefinementTest : public TracingTest {
protected:
    void SetUp() override {
        fillMarks(1);
        fillGrey(200);
    }
    // One row drawn from the left: dark and bright runs with their grey
    // values; the rest of the row continues the last run.
    void drawRow(int row, const std::vector<std::pair<uint8_t, std::vector<int32_t>>>& runs,
                 int32_t restGrey) {
        int x = 0;
        uint8_t last = 1;
        for (const auto& [value, greys] : runs) {
            for (int32_t g : greys) {
                mark(row, x) = value;
                grey(row, x) = g;
                ++x;
            }
            last = value;
        }
        for (; x < kRasterWidth; ++x) {
            mark(row, x) = last;
            grey(row, x) = restGrey;
        }
    }
    std::vector<int> marked(int row) {
        std::vector<int> columns;
        for (int x = 0; x < kRasterWidth; ++x) {
            if (mark(row, x) == 2) {
                columns.push_back(x);
            }
        }
        return columns;
    }
};

std::vector<int32_t> repeat(int32_t value, int count) {
    return std::vector<int32_t>(static_cast<size_t>(count), value);
}

TEST_F(EdgeRefinementTest, MeanOf105LeavesTheEdgeAlone) {
    // ... bright 200 | 10 10 10 10 | 200 200 200 200 | dark 10 ...
    drawRow(20, {{1, repeat(200, 100)}, {0, repeat(10, 4)}, {1, repeat(200, 4)}}, 10);
    for (int x = 108; x < kRasterWidth; ++x) {
        mark(20, x) = 0;
    }
    refineRowEdges(ws());
    EXPECT_TRUE(marked(20).empty());
}

TEST_F(EdgeRefinementTest, MeanOf92MarksTheFirstBrightPixel) {
    // dark 10 10 10 10 | 40 200 200 200 200 200: p = 2, h = 3, m = 92.
    drawRow(30, {{1, repeat(200, 100)}, {0, repeat(10, 4)}, {1, {40, 200, 200, 200, 200, 200}}},
            10);
    for (int x = 110; x < kRasterWidth; ++x) {
        mark(30, x) = 0;
    }
    refineRowEdges(ws());
    EXPECT_EQ(marked(30), std::vector<int>({104}));
}

TEST_F(EdgeRefinementTest, RunsAreMeasuredBeforeTheMarks) {
    // The bright run 104..109 gets marks at 104 and 105 from its left edge;
    // its right edge must still see a run of 6 (p = 3, m = 56, marks 109 and
    // 108), not the 4 unmarked pixels left (p = 2, m = 20, no mark).
    drawRow(40,
            {{1, repeat(200, 100)},
             {0, repeat(10, 4)},
             {1, {40, 40, 200, 200, 30, 30}},
             {0, repeat(10, 4)}},
            200);
    for (int x = 114; x < kRasterWidth; ++x) {
        mark(40, x) = 1;
    }
    refineRowEdges(ws());
    EXPECT_EQ(marked(40), std::vector<int>({104, 105, 108, 109}));
}

TEST_F(EdgeRefinementTest, MarksStopBeforeTheMiddleOfTheBrightRun) {
    // Dark grey everywhere: every bright pixel is below any mean, so only the
    // limits stop the marking: h - 1 pixels after a dark run, p - 1 before.
    fillGrey(0);
    drawRow(50, {{0, repeat(100, 20)}, {1, repeat(0, 9)}, {0, repeat(100, 20)}}, 100);
    refineRowEdges(ws());
    // Bright run 20..28, h = p = 4: marks 20..22 from the left, 26..28 from
    // the right.
    EXPECT_EQ(marked(50), std::vector<int>({20, 21, 22, 26, 27, 28}));
}

TEST_F(EdgeRefinementTest, NarrowRunsAndSingleRunRowsGetNoMark) {
    fillGrey(0);
    // Bright runs of 1 and 2 pixels between dark runs of grey 100.
    drawRow(60, {{0, repeat(100, 10)}, {1, {0}}, {0, repeat(100, 10)}, {1, {0, 0}},
                 {0, repeat(100, 10)}},
            100);
    markRect(61, 61, 0, 999, 0);  // one dark run
    markRect(62, 62, 0, 999, 1);  // one bright run
    refineRowEdges(ws());
    EXPECT_EQ(countMarks(2), 0);
}

}  // namespace
}  // namespace talvik::test
