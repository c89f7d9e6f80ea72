#include "tracing/build_candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tracing_fixture.h"

namespace talvik::test {
namespace {

constexpr double kClose = 1e-9;

class BuildCandidatesTest : public TracingTest {
protected:
    void SetUp() override {
        setInput(1200, 1500);  // scaleX 1.2, scaleY 6
        for (int r = 0; r < kRasterHeight; ++r) {
            ws().rowRunCounts[r] = 0;
        }
    }
    // Rows first..last counted with one run each; the seed row below them
    // holds its run in slot 0 but is not counted.
    void band(int first, int last, int centre, int halfLength) {
        for (int r = first; r <= last + 1; ++r) {
            run(r, 0) = RunRecord{centre, halfLength};
            ws().rowRunCounts[r] = r <= last ? 1 : 0;
        }
    }
    void build() { buildCandidates(ws(), list_.data(), &count_); }
    std::vector<double> pointRows(const TrackRecord& candidate) {
        std::vector<double> rows;
        for (int p = 0; p < candidate.pointCount; ++p) {
            rows.push_back(candidate.points[p].y / ws().scaleY);
        }
        return rows;
    }

    std::vector<TrackRecord> list_ = candidateList(1001);
    int32_t count_ = 0;
};

TEST_F(BuildCandidatesTest, OneCountedRowGivesNoCandidateTwoRowsGiveOne) {
    band(30, 30, 500, 3);
    build();
    EXPECT_EQ(count_, 0);

    band(30, 31, 500, 3);
    build();
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(list_[0].segment.y1, 30 * 6.0);
    EXPECT_EQ(list_[0].segment.y2, 31 * 6.0);
}

TEST_F(BuildCandidatesTest, StraightBar) {
    band(40, 59, 500, 1);
    build();
    ASSERT_EQ(count_, 1);
    const LineSegment& s = list_[0].segment;
    EXPECT_NEAR(s.x1, 500 * 1.2, kClose);
    EXPECT_EQ(s.y1, 40 * 6.0);
    EXPECT_NEAR(s.x2, 500 * 1.2, kClose);
    EXPECT_EQ(s.y2, 59 * 6.0);
    EXPECT_NEAR(s.dx, 0, kClose);
    EXPECT_EQ(s.halfWidth, 1.0 * (1.2 * 1.2));
    EXPECT_EQ(s.leftX, 499 * 1.2);
    EXPECT_EQ(s.rightX, 501 * 1.2);
    EXPECT_EQ(pointRows(list_[0]), std::vector<double>({41, 60}));
}

TEST_F(BuildCandidatesTest, PinchedBarGetsACreasePoint) {
    band(40, 59, 500, 5);
    run(50, 0).halfLength = 2;
    build();
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(pointRows(list_[0]), std::vector<double>({41, 50, 60}));
    // Mean half-length (19 * 5 + 2) / 20 times 1.2 scaleX.
    EXPECT_EQ(list_[0].segment.halfWidth, (97.0 / 20) * (1.2 * 1.2));
}

TEST_F(BuildCandidatesTest, SlantedBarHasSlopeOne) {
    for (int sign : {1, -1}) {
        band(40, 59, 0, 2);
        for (int r = 40; r <= 60; ++r) {
            run(r, 0).centre = 300 + sign * (r - 40);
        }
        count_ = 0;
        build();
        ASSERT_EQ(count_, 1);
        const LineSegment& s = list_[0].segment;
        EXPECT_NEAR(s.x1, 300 * 1.2, kClose);
        EXPECT_NEAR(s.dx, sign * 19 * 1.2, kClose);
        EXPECT_EQ(s.leftX, (sign > 0 ? 298 : 279) * 1.2);
        EXPECT_EQ(s.rightX, (sign > 0 ? 321 : 302) * 1.2);
    }
}

TEST_F(BuildCandidatesTest, ShortBandLooksNoFurtherThanItsEndRow) {
    // Rows 10..12 counted, seed row 13. Stale narrow runs in rows 14 and 15
    // must not enter the first window (start + 5 would reach them).
    band(10, 12, 500, 3);
    run(14, 0) = RunRecord{500, 0};
    run(15, 0) = RunRecord{500, 9};
    build();
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(pointRows(list_[0]), std::vector<double>({11, 13}));
}

TEST_F(BuildCandidatesTest, WidthMinimaOnlyWhereTheOutlinePinches) {
    struct Case {
        std::vector<int> widths;  // rows 100.., the last is the end row
        std::vector<double> rows;
    };
    const std::vector<Case> cases = {
        // Narrowing toward the end: only the end row.
        {{9, 8, 7, 6, 5, 4, 3, 2}, {101, 107}},
        // Widening toward the end: the start row is the minimum throughout.
        {{2, 3, 4, 5, 6, 7, 8, 9}, {101, 107}},
        // A pinch beyond the first window (start + 5) is found from row 101.
        {{5, 5, 5, 5, 5, 5, 5, 1, 5, 5, 5, 5}, {101, 107, 111}},
        // Two equal pinches in one window: the earlier wins, the later one is
        // found once the window has passed the first.
        {{5, 5, 1, 5, 5, 1, 5, 5, 5, 5}, {101, 102, 105, 109}},
        // A pinch followed by equally narrow rows only is no minimum.
        {{5, 5, 2, 2, 2, 2, 2, 2}, {101, 107}},
        // A deeper pinch 15 rows on hides a shallow one from the window of
        // row 101 (rows 101..116); the first window (rows 100..105) ends on
        // the shallow pinch itself, with nothing wider after it.
        {{5, 5, 5, 5, 5, 2, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 1, 5, 5, 5}, {101, 116, 119}},
    };
    for (const Case& c : cases) {
        const int end = 100 + static_cast<int>(c.widths.size()) - 1;
        for (int r = 100; r <= end; ++r) {
            run(r, 3) = RunRecord{400, c.widths[r - 100]};
        }
        TrackRecord& candidate = list_[0];
        findWidthMinima(ws(), candidate, 3, 100, end);
        EXPECT_EQ(pointRows(candidate), c.rows);
    }
}

TEST_F(BuildCandidatesTest, ExtentCoversEveryRunOfTheBand) {
    band(60, 64, 0, 0);
    const RunRecord runs[] = {{700, 3}, {690, 2}, {720, 9}, {705, 1}, {710, 4}, {600, 0}};
    for (int r = 60; r <= 65; ++r) {
        run(r, 0) = runs[r - 60];
    }
    build();
    ASSERT_EQ(count_, 1);
    // The seed row (centre 600) is not part of the band.
    EXPECT_EQ(list_[0].segment.leftX, 688 * 1.2);
    EXPECT_EQ(list_[0].segment.rightX, 729 * 1.2);
    EXPECT_EQ(list_[0].segment.halfWidth, (19.0 / 5) * (1.2 * 1.2));
}

TEST_F(BuildCandidatesTest, AFullListTakesNoMore) {
    band(40, 59, 500, 1);
    list_[1000].segment.x1 = -7;
    count_ = 1000;
    build();
    EXPECT_EQ(count_, 1000);
    EXPECT_EQ(list_[1000].segment.x1, -7);
    count_ = 999;
    build();
    EXPECT_EQ(count_, 1000);
    EXPECT_NEAR(list_[999].segment.x1, 600, kClose);
}

TEST_F(BuildCandidatesTest, BandsOfSeveralSlotsGiveOneCandidatePerSlot) {
    // Not produced by the tracing, but the building reads any count.
    for (int r = 20; r <= 24; ++r) {
        ws().rowRunCounts[r] = 2;
        run(r, 0) = RunRecord{100, 1};
        run(r, 1) = RunRecord{200, 4};
    }
    ws().rowRunCounts[25] = 1;
    ws().rowRunCounts[26] = 1;
    run(25, 0) = RunRecord{300, 1};
    run(26, 0) = RunRecord{300, 1};
    run(27, 0) = RunRecord{300, 1};
    run(25, 1) = RunRecord{200, 4};
    build();
    ASSERT_EQ(count_, 3);
    EXPECT_NEAR(list_[0].segment.midX, 100 * 1.2, kClose);
    EXPECT_NEAR(list_[1].segment.midX, 200 * 1.2, kClose);
    EXPECT_EQ(list_[1].segment.y2, 24 * 6.0);
    EXPECT_EQ(list_[2].segment.y1, 25 * 6.0);
}

}  // namespace
}  // namespace talvik::test
