/*
 * Checks three stages that work on a candidate list: assigning finger slots from guide lines,
 * filtering, and merging the pieces of one finger. Each test appends hand-built candidates with
 * add, runs one stage on the list in place and reads the list and its count back. A candidate
 * carries its index as a tag, so a test can tell which ones survived and in what order. The input
 * is 1000 by 1000, so relative limits read directly: 0.1 is 100 and half the height is 500.
 */
#include "tracing/finalize_candidates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tracing_fixture.h"

namespace talvik::test {
namespace {

class FinalizeTest : public TracingTest {
protected:
    void SetUp() override {
        setInput(1000, 1000);
        for (TrackRecord& g : fingers_) {
            resetTrackRecord(g);
        }
        for (TrackRecord& g : gaps_) {
            resetTrackRecord(g);
        }
    }
    // A vertical guide line at x (the guides run over the upper part).
    static void vertical(TrackRecord& guide, double x) {
        buildLineSegment(x, 0, x, 256, 0, guide.segment);
    }
    // Sets the counts in the workspace but writes only that many lines, so entries beyond a count
    // keep what an earlier call left there. At most four finger lines and five gap lines fit.
    void guides(const std::vector<double>& fingerXs, const std::vector<double>& gapXs) {
        ws().fingerLineCount = static_cast<int32_t>(fingerXs.size());
        ws().gapLineCount = static_cast<int32_t>(gapXs.size());
        for (size_t i = 0; i < fingerXs.size(); ++i) {
            vertical(fingers_[i], fingerXs[i]);
        }
        for (size_t i = 0; i < gapXs.size(); ++i) {
            vertical(gaps_[i], gapXs[i]);
        }
    }
    // The returned reference points into list_, which is never resized, so it stays valid while
    // more candidates are added.
    TrackRecord& add(double x1, double y1, double x2, double y2, double halfWidth = 10,
                     int slot = 0) {
        TrackRecord& c = list_[count_];
        resetTrackRecord(c);
        buildLineSegment(x1, y1, x2, y2, halfWidth, c.segment);
        c.segment.leftX = count_;  // a tag: no stage here changes it
        c.segment.rightX = -count_;
        c.fingerSlot = slot;
        ++count_;
        return c;
    }
    static void points(TrackRecord& c, const std::vector<double>& ys) {
        c.pointCount = static_cast<int32_t>(ys.size());
        for (size_t i = 0; i < ys.size(); ++i) {
            c.points[i] = TrackPoint{-1, ys[i]};
        }
    }
    // Restarts the list with this one candidate and returns the slot it gets. Finger lines count
    // from 1; 0 means that none took it.
    int assign(double x1, double y1, double x2, double y2) {
        count_ = 0;
        add(x1, y1, x2, y2);
        // No line can give slot 9, so a result of 0 proves that the stage wrote it.
        list_[0].fingerSlot = 9;
        assignFingerSlots(&count_, list_.data(), ws(), fingers_, gaps_);
        return list_[0].fingerSlot;
    }
    std::vector<int> tags() {
        std::vector<int> out;
        for (int i = 0; i < count_; ++i) {
            out.push_back(static_cast<int>(list_[i].segment.leftX));
        }
        return out;
    }

    // A new fixture is built for each test, so leftover guides carry over only between calls
    // within one test.
    TrackRecord fingers_[4];
    TrackRecord gaps_[5];
    std::vector<TrackRecord> list_ = candidateList();
    int32_t count_ = 0;
};

// Without gap lines the distance alone decides: 611.5 is 99.5 from the line at 512 and passes, 612
// is 100 away and fails.
TEST_F(FinalizeTest, AssignmentNeedsBothEndsStrictlyNearerThanATenthOfTheWidth) {
    guides({512}, {});
    EXPECT_EQ(assign(612, 100, 612, 200), 0);  // exactly 0.1 * 1000 away
    EXPECT_EQ(assign(611.5, 100, 611.5, 200), 1);
    EXPECT_EQ(assign(412, 100, 412, 200), 0);
    EXPECT_EQ(assign(412.5, 100, 412.5, 200), 1);
    EXPECT_EQ(assign(512, 100, 612, 200), 0);  // one end too far
}

TEST_F(FinalizeTest, AssignmentBetweenTheNeighbouringGapLines) {
    guides({300, 500, 800}, {350, 650});
    EXPECT_EQ(assign(290, 100, 290, 200), 1);
    EXPECT_EQ(assign(350, 100, 350, 200), 1);  // on the gap line: inclusive
    EXPECT_EQ(assign(360, 100, 360, 200), 0);  // near line 1, but past its gap line
    EXPECT_EQ(assign(430, 100, 430, 200), 2);
    EXPECT_EQ(assign(660, 100, 660, 200), 0);
    EXPECT_EQ(assign(710, 100, 710, 200), 3);
    EXPECT_EQ(assign(890, 100, 890, 200), 3);  // the last line is unbounded right
    EXPECT_EQ(assign(-50, 100, -50, 200), 0);
    guides({250, 400}, {350});
    EXPECT_EQ(assign(350, 100, 350, 200), 2);  // left bound inclusive too
}

TEST_F(FinalizeTest, AssignmentTestsEachEndAtItsOwnHeight) {
    guides({300, 400}, {});
    // The helper draws vertical lines only, so the slanted gap line and its count are set by hand.
    ws().gapLineCount = 1;
    buildLineSegment(300, 0, 400, 400, 0, gaps_[0].segment);  // x = 300 + y / 4
    // At y 100 the gap line is at 325, at y 300 at 375.
    EXPECT_EQ(assign(345, 100, 345, 300), 0);
    // Both ends lie 5 left of the gap line, 320 against 325 and 370 against 375; the next
    // candidate lies 5 right of it at both ends. The one before crosses it and fits neither side.
    EXPECT_EQ(assign(320, 100, 370, 300), 1);
    EXPECT_EQ(assign(330, 100, 380, 300), 2);
}

TEST_F(FinalizeTest, LowerNumberedLineWinsWhenBothFit) {
    guides({500, 560}, {});
    // 530 is 30 from both lines and no gap line parts them, so the line order decides.
    EXPECT_EQ(assign(530, 100, 530, 200), 1);
}

TEST_F(FinalizeTest, GapGuidesBeyondTheCountBoundNeitherSide) {
    // Left over from an earlier image: a gap line right of the second finger
    // line and one left of the first.
    vertical(gaps_[0], 900);
    vertical(gaps_[1], 100);
    guides({300, 700}, {});
    EXPECT_EQ(assign(720, 100, 720, 200), 2);
    EXPECT_EQ(assign(320, 100, 320, 200), 1);
    // One gap line found for three finger lines: the third is unbounded.
    guides({200, 500, 800}, {350});
    vertical(gaps_[1], 990);
    EXPECT_EQ(assign(810, 100, 810, 200), 3);
    EXPECT_EQ(assign(510, 100, 510, 200), 2);
}

TEST_F(FinalizeTest, NoFingerLinesLeaveEverySlotZero) {
    guides({}, {});
    // A leftover finger line exactly under the candidate, which the count of 0 has to hide.
    vertical(fingers_[0], 500);
    EXPECT_EQ(assign(500, 100, 500, 200), 0);
}

// Candidates 2 and 3 differ only in their slot, which shows that a midY of exactly 400 still falls
// under the stricter upper rule. Candidate 7 is just as unassigned but lies lower, so it stays.
TEST_F(FinalizeTest, FilterDropsShortFlatAndStrayCandidatesInOrder) {
    // 0.4 * inputHeight = 400.
    add(500, 600, 500, 605);                 // 0: |y1 - y2| = 5: dropped
    add(500, 600, 500, 605.5);               // 1: kept
    add(500, 380, 500, 420, 10, 1);          // 2: midY 400, steep, assigned: kept
    add(500, 380, 500, 420, 10, 0);          // 3: unassigned: dropped
    add(400, 390, 500, 410, 10, 1);          // 4: flat: dropped
    add(500, 100, 520, 200, 10, 3);          // 5: upper, steep, assigned: kept
    add(300, 700, 300, 700);                 // 6: no length: dropped
    add(100, 450, 300, 460, 10, 0);          // 7: lower part, flat: kept
    add(450, 400, 500, 450, 10, 2);          // 8: 45 degrees is not steep, but lower: kept
    add(450, 300, 500, 350, 10, 2);          // 9: 45 degrees, upper: dropped
    filterCandidates(list_.data(), ws(), &count_);
    // Comparing tags checks the order too: the survivors close up without changing places.
    EXPECT_EQ(tags(), std::vector<int>({1, 2, 5, 7, 8}));
}

// The merged line runs from the top of the upper piece to the bottom of the lower one, and its
// half width is the mean of 10 and 12. The point lists share one joint: 200 and 230 become 215, so
// 2 + 2 points give 3.
TEST_F(FinalizeTest, StackedPiecesOfOneFingerMerge) {
    TrackRecord& upper = add(500, 100, 500, 200, 10, 1);
    points(upper, {110, 200});
    TrackRecord& lower = add(500, 220, 500, 320, 12, 1);
    points(lower, {230, 320});
    mergeCandidates(ws(), list_.data(), &count_);
    ASSERT_EQ(count_, 1);
    const TrackRecord& merged = list_[0];
    EXPECT_NEAR(merged.segment.x1, 500, 1e-9);
    EXPECT_NEAR(merged.segment.y1, 100, 1e-9);
    EXPECT_NEAR(merged.segment.x2, 500, 1e-9);
    EXPECT_NEAR(merged.segment.y2, 320, 1e-9);
    EXPECT_EQ(merged.segment.halfWidth, 11);
    ASSERT_EQ(merged.pointCount, 3);
    EXPECT_EQ(merged.points[0].y, 110);
    EXPECT_EQ(merged.points[1].y, 215);
    EXPECT_EQ(merged.points[2].y, 320);
    EXPECT_EQ(merged.fingerSlot, 1);
    // The tags are those of the upper piece; the lower one carried 1 and -1.
    EXPECT_EQ(merged.segment.leftX, 0);
    EXPECT_EQ(merged.segment.rightX, 0);
}

// The lower piece comes first in the list here, so position on the image, not list order, has to
// decide which piece is the upper one.
TEST_F(FinalizeTest, MergedCandidateStandsAtThePlaceOfItsUpperPiece) {
    add(100, 700, 100, 800);                         // 0: lower part, no slot
    points(add(500, 220, 500, 320, 10, 2), {230});   // 1: lower piece first
    add(300, 700, 300, 800);                         // 2
    points(add(500, 100, 500, 200, 10, 2), {110});   // 3: upper piece
    mergeCandidates(ws(), list_.data(), &count_);
    EXPECT_EQ(tags(), std::vector<int>({0, 2, 3}));
    EXPECT_NEAR(list_[2].segment.y2, 320, 1e-9);
    // The joint point takes the mean with the lower piece's first point.
    ASSERT_EQ(list_[2].pointCount, 1);
    // One point on each side leaves just the joint, (110 + 230) / 2.
    EXPECT_EQ(list_[2].points[0].y, 170);
}

// The midpoints of the first pair are 60 across and 120 down, so it merges. The second pair has
// 120 across and 60 down, and the third 110 both ways, where equality already refuses.
TEST_F(FinalizeTest, PiecesMergeOnlyWhenAboveEachOther) {
    struct Case {
        double e[4];
        double f[4];
        bool merges;
    };
    // Collinear pieces along a direction (dx, dy); they lie above each other
    // only when |dx| < |dy| between their midpoints.
    const Case cases[] = {
        {{475, 100, 525, 200}, {535, 220, 585, 320}, true},    // (1, 2)
        {{450, 125, 550, 175}, {570, 185, 670, 235}, false},   // (2, 1)
        {{450, 100, 550, 200}, {560, 210, 660, 310}, false},   // (1, 1)
    };
    for (const Case& c : cases) {
        count_ = 0;
        add(c.e[0], c.e[1], c.e[2], c.e[3], 10, 1);
        add(c.f[0], c.f[1], c.f[2], c.f[3], 10, 1);
        mergeCandidates(ws(), list_.data(), &count_);
        EXPECT_EQ(count_, c.merges ? 1 : 2) << c.f[0];
    }
}

TEST_F(FinalizeTest, MergeRefusals) {
    struct Piece {
        double x1, y1, x2, y2, halfWidth;
        int slot;
    };
    struct Case {
        const char* what;
        Piece e;
        Piece f;
        bool merges;
    };
    // The control pair merges, and the other rows push it towards one limit each. The "too far"
    // piece ends at 490, so its middle, 445, stays above half the height and cannot be what
    // refuses it. Lengths of 160 and 40 are refused, 160 and 41 accepted. In the last two rows the
    // middle of the lower piece is at 500 and then 499; the pieces overlap there, which does not
    // prevent a merge.
    const Case cases[] = {
        {"control", {500, 100, 500, 200, 10, 1}, {500, 220, 500, 320, 10, 1}, true},
        {"other slot", {500, 100, 500, 200, 10, 1}, {500, 220, 500, 320, 10, 2}, false},
        {"no slot", {500, 100, 500, 200, 10, 0}, {500, 220, 500, 320, 10, 0}, false},
        {"too far", {500, 100, 500, 200, 10, 1}, {500, 400, 500, 490, 10, 1}, false},
        {"not collinear", {500, 100, 500, 200, 10, 1}, {560, 220, 560, 320, 10, 1}, false},
        {"upper piece askew", {478, 100, 522, 200, 10, 1}, {500, 220, 500, 320, 10, 1}, false},
        {"lower piece askew", {500, 100, 500, 200, 10, 1}, {478, 220, 522, 320, 10, 1}, false},
        {"both slightly askew", {490, 100, 510, 200, 10, 1}, {490, 220, 510, 320, 10, 1}, true},
        {"widths 2:1", {500, 100, 500, 200, 20, 1}, {500, 220, 500, 320, 10, 1}, false},
        {"widths below 2:1", {500, 100, 500, 200, 19.9, 1}, {500, 220, 500, 320, 10, 1}, true},
        {"lengths 4:1", {500, 100, 500, 260, 10, 1}, {500, 270, 500, 310, 10, 1}, false},
        {"lengths below 4:1", {500, 100, 500, 260, 10, 1}, {500, 270, 500, 311, 10, 1}, true},
        {"no width", {500, 100, 500, 200, 10, 1}, {500, 220, 500, 320, 0, 1}, false},
        {"shorter than 0.03 of the mean size", {500, 100, 500, 130, 10, 1},
         {500, 140, 500, 170, 10, 1}, false},
        {"lower piece at half the height", {500, 380, 500, 480, 10, 1},
         {500, 450, 500, 550, 10, 1}, false},
        {"lower piece just above half the height", {500, 380, 500, 480, 10, 1},
         {500, 449, 500, 549, 10, 1}, true},
    };
    for (const Case& c : cases) {
        count_ = 0;
        add(c.e.x1, c.e.y1, c.e.x2, c.e.y2, c.e.halfWidth, c.e.slot);
        add(c.f.x1, c.f.y1, c.f.x2, c.f.y2, c.f.halfWidth, c.f.slot);
        mergeCandidates(ws(), list_.data(), &count_);
        EXPECT_EQ(count_, c.merges ? 1 : 2) << c.what;
    }
}

// 999 and 10 points with one shared joint would make 1008, but a record holds 1000. Index 998
// takes the joint and index 999 the lower piece's second point, 240; the other eight are dropped.
TEST_F(FinalizeTest, MergeDropsPointsBeyondTheListCapacity) {
    TrackRecord& upper = add(500, 100, 500, 200, 10, 1);
    upper.pointCount = 999;
    for (int p = 0; p < 999; ++p) {
        upper.points[p] = TrackPoint{0, 100 + p * 0.1};
    }
    TrackRecord& lower = add(500, 220, 500, 320, 10, 1);
    points(lower, {230, 240, 250, 260, 270, 280, 290, 300, 310, 320});
    mergeCandidates(ws(), list_.data(), &count_);
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(list_[0].pointCount, 1000);
    EXPECT_EQ(list_[0].points[999].y, 240);
    EXPECT_EQ(list_[0].fingerSlot, 1);  // the member right after the points
}

}  // namespace
}  // namespace talvik::test
