/*
 * Tests the trace of one shape and the scan that traces shape after shape, on marks drawn into a
 * raster of 1000 columns and 250 rows. A mark of 0 is a pixel still to be traced, 1 is background
 * and 2 is traced. From its seed a trace climbs row by row, storing a run for each row and
 * counting the rows above the seed, until the chain ends or forks. The scan starts traces from the
 * bottom up and collects candidates in a list.
 */
#include "tracing/trace_component.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tracing_fixture.h"

namespace talvik::test {
namespace {

class TraceTest : public TracingTest {
protected:
    void SetUp() override {
        fillMarks(1);
        // The input has the size of the raster, so both scales are 1 and candidate coordinates can
        // be compared with rows and columns directly.
        setInput(1000, 250);
    }
    // Lists the rows with a run count from the top down. A count other than 1 fails the test, but
    // the row is still listed.
    std::vector<int> countedRows() {
        std::vector<int> rows;
        for (int r = 0; r < kRasterHeight; ++r) {
            if (ws().rowRunCounts[r] != 0) {
                EXPECT_EQ(ws().rowRunCounts[r], 1) << r;
                rows.push_back(r);
            }
        }
        return rows;
    }
    std::vector<int> range(int first, int last) {
        std::vector<int> rows;
        for (int r = first; r <= last; ++r) {
            rows.push_back(r);
        }
        return rows;
    }
};

// The ones stand for an earlier trace, and the new trace has to clear them. The seed row itself is
// never counted, so a lone pixel leaves a run and a mark but no row.
TEST_F(TraceTest, SinglePixelCountsNoRowWhateverEarlierTracesCounted) {
    for (int r = 0; r < kRasterHeight; ++r) {
        ws().rowRunCounts[r] = 1;
    }
    mark(100, 300) = 0;
    // The column comes first and the row second, the reverse of mark.
    traceComponent(300, 100, ws());
    EXPECT_TRUE(countedRows().empty());
    EXPECT_EQ(mark(100, 300), 2);
    EXPECT_EQ(run(100, 0).centre, 300);
    EXPECT_EQ(run(100, 0).halfLength, 0);
}

TEST_F(TraceTest, ThreePixelBarIsCountedAboveItsSeedRow) {
    markRect(40, 60, 499, 501, 0);
    traceComponent(499, 60, ws());
    EXPECT_EQ(countedRows(), range(40, 59));
    for (int r = 40; r <= 60; ++r) {
        EXPECT_EQ(run(r, 0).centre, 500) << r;
        EXPECT_EQ(run(r, 0).halfLength, 1) << r;
        for (int x = 499; x <= 501; ++x) {
            EXPECT_EQ(mark(r, x), 2) << r << "," << x;
        }
    }
    EXPECT_EQ(countMarks(2), 21 * 3);
}

TEST_F(TraceTest, SeedRunExtendsToBothSidesOfTheSeedPixel) {
    markRect(80, 80, 100, 140, 0);
    markRect(79, 79, 90, 95, 0);  // left of the seed run: not connected
    markRect(79, 79, 100, 100, 0);
    // The seed sits inside the run from 100 to 140, which gives centre 120 and half length 20. In
    // row 79 only the pixel at 100 lies over that run.
    traceComponent(120, 80, ws());
    EXPECT_EQ(run(80, 0).centre, 120);
    EXPECT_EQ(run(80, 0).halfLength, 20);
    EXPECT_EQ(countedRows(), std::vector<int>({79}));
    EXPECT_EQ(run(79, 0).centre, 100);
    EXPECT_EQ(mark(79, 90), 0);
}

// Column 502 meets column 501 only at a corner. To continue the chain, a run has to share a column
// with the run below.
TEST_F(TraceTest, CornerContactEndsTheChain) {
    markRect(50, 60, 499, 501, 0);
    markRect(49, 49, 502, 510, 0);
    traceComponent(499, 60, ws());
    EXPECT_EQ(countedRows(), range(50, 59));
    EXPECT_EQ(mark(49, 502), 0);
}

TEST_F(TraceTest, WiderRunAboveContinuesAsOneRun) {
    markRect(60, 80, 495, 505, 0);
    markRect(50, 59, 400, 600, 0);
    traceComponent(495, 80, ws());
    EXPECT_EQ(countedRows(), range(50, 79));
    // The run above counts at its full width, 400 to 600, and is not clipped to the 495 to 505
    // below it.
    EXPECT_EQ(run(59, 0).centre, 500);
    EXPECT_EQ(run(59, 0).halfLength, 100);
    EXPECT_EQ(run(60, 0).halfLength, 5);
}

// Two runs above one span end the trace. Row 99 is set to 1 from the start of the left run to the
// end of the span below, 520, which parts the arms from the trunk. The rows above stay 0, so the
// arms can be seeded later.
TEST_F(TraceTest, ForkCutsTheRowAndEndsTheTrace) {
    markRect(100, 150, 480, 520, 0);  // trunk
    markRect(50, 99, 470, 490, 0);    // left arm
    markRect(50, 99, 510, 530, 0);    // right arm
    traceComponent(480, 150, ws());
    EXPECT_EQ(countedRows(), range(100, 149));
    for (int x = 470; x <= 520; ++x) {
        EXPECT_EQ(mark(99, x), 1) << x;
    }
    for (int x = 521; x <= 530; ++x) {
        EXPECT_EQ(mark(99, x), 2) << x;
    }
    EXPECT_EQ(mark(98, 470), 0);
    EXPECT_EQ(mark(98, 530), 0);
    // An empty queue leaves nothing behind for the next trace.
    EXPECT_EQ(ws().spanQueue.head, ws().spanQueue.tail);
}

TEST_F(TraceTest, ForkRightAboveTheSeedCountsNothing) {
    markRect(100, 100, 480, 520, 0);
    markRect(90, 99, 480, 485, 0);
    markRect(90, 99, 515, 525, 0);
    traceComponent(480, 100, ws());
    EXPECT_TRUE(countedRows().empty());
    // Cut up to the end of the span below; the second run keeps its marks
    // beyond it.
    EXPECT_EQ(mark(99, 480), 1);
    EXPECT_EQ(mark(99, 520), 1);
    EXPECT_EQ(mark(99, 521), 2);
    EXPECT_EQ(mark(98, 480), 0);
}

TEST_F(TraceTest, SeedInRowOneAndAtTheRasterEdges) {
    // The pipeline never seeds there, but the trace must stay in bounds.
    markRect(0, 1, 0, 999, 0);
    traceComponent(500, 1, ws());
    EXPECT_EQ(countedRows(), std::vector<int>({0}));
    // The middle of 0 to 999 is rounded down.
    EXPECT_EQ(run(0, 0).centre, 499);
    EXPECT_EQ(countMarks(2), 2000);
}

class ScanTest : public TraceTest {
protected:
    std::vector<TrackRecord> list_ = candidateList();
    int32_t count_ = 0;
    void scan() { scanCandidates(ws(), list_.data(), &count_); }
};

TEST_F(ScanTest, YShapeFallsApartIntoTrunkAndArms) {
    markRect(100, 150, 480, 520, 0);
    markRect(50, 99, 470, 490, 0);
    markRect(50, 99, 510, 530, 0);
    // The trunk is seeded in row 150 and the seed row is not counted, so it ends at 149. The cut
    // uses up row 99; the arms therefore start from row 98 and end at 97.
    scan();
    ASSERT_EQ(count_, 3);
    // Trunk first (seeded lowest), then the arms seeded in row 98, left first.
    EXPECT_EQ(list_[0].segment.y1, 100);
    EXPECT_EQ(list_[0].segment.y2, 149);
    EXPECT_EQ(list_[1].segment.y1, 50);
    EXPECT_EQ(list_[1].segment.y2, 97);
    EXPECT_NEAR(list_[1].segment.midX, 480, 1e-9);
    EXPECT_EQ(list_[2].segment.y2, 97);
    EXPECT_NEAR(list_[2].segment.midX, 520, 1e-9);
    EXPECT_EQ(countMarks(0), 0);
}

TEST_F(ScanTest, RowZeroIsNeverASeed) {
    markRect(0, 0, 100, 200, 0);
    scan();
    EXPECT_EQ(count_, 0);
    // The pixels stay untraced; only a trace coming up from row 1 reaches row 0.
    EXPECT_EQ(mark(0, 150), 0);
}

TEST_F(ScanTest, MoreThanAThousandPiecesFillTheListAndTheScanGoesOn) {
    // Pieces one column wide and three rows high, a column apart: 499 per
    // band of four rows, each giving one candidate.
    for (int top = 2; top + 2 <= 247; top += 4) {
        for (int x = 1; x <= 997; x += 2) {
            markRect(top, top + 2, x, x, 0);
        }
    }
    // 61 bands of 499 pieces make 30439, far more than the 1000 records this list holds.
    std::vector<TrackRecord> exact = candidateList(1000);
    scanCandidates(ws(), exact.data(), &count_);
    EXPECT_EQ(count_, 1000);
    EXPECT_EQ(countMarks(0), 0);  // every piece was still traced
}

}  // namespace
}  // namespace talvik::test
