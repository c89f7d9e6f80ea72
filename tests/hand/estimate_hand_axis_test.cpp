#include <gtest/gtest.h>

#include "hand/estimate_hand_axis.h"
#include "hand_fixture.h"

namespace talvik::test {
namespace {

class EstimateHandAxisTest : public HandStageTest {};

// W = 1000 gives the band (125, 875); H = 2000 the half height 1000.
TEST_F(EstimateHandAxisTest, WithoutBandCandidateTheAxisRunsDownTheMiddleToHalfHeight) {
    addBandCandidate(50, 1200, 1600, 0, 100, 20);
    addBandCandidate(125, 1200, 1600, 100, 150, 20);  // on the band's edge
    addBandCandidate(875, 1200, 1600, 850, 900, 20);  // on the band's edge
    estimateHandAxis(input(), context());

    const LineSegment& axis = context().handAxis;
    EXPECT_EQ(axis.x1, 500);
    EXPECT_EQ(axis.y1, 0);
    EXPECT_EQ(axis.x2, 500);
    EXPECT_EQ(axis.y2, 1000);
    EXPECT_EQ(axis.halfWidth, 375);
    const OrientedBox& box = context().handBox;
    EXPECT_EQ(box.corners[0].x, 125);
    EXPECT_EQ(box.corners[1].x, 875);
    EXPECT_EQ(box.corners[3].y, 1000);
}

TEST_F(EstimateHandAxisTest, IdenticalYRangesNeverDisplaceEachOther) {
    // The second is far stronger; with overlapping ranges it would take the
    // first one's turn and the palm would not reach left to 300.
    addBandCandidate(350, 1500, 1700, 300, 400, 10);
    addBandCandidate(625, 1500, 1700, 450, 800, 100);
    estimateHandAxis(input(), context());

    const LineSegment& axis = context().handAxis;
    EXPECT_EQ(axis.halfWidth, 250);  // 300 to 800
    // The centre is the one taken before the last winner widened the palm.
    EXPECT_EQ(axis.x1, 350);
    EXPECT_EQ(axis.y1, 1500);
    EXPECT_EQ(axis.y2, 1700);
}

TEST_F(EstimateHandAxisTest, OverlappingYRangesLetTheStrongerCandidateWin) {
    addBandCandidate(350, 1501, 1700, 300, 400, 10);
    addBandCandidate(625, 1500, 1700, 450, 800, 100);
    estimateHandAxis(input(), context());

    const LineSegment& axis = context().handAxis;
    EXPECT_EQ(axis.halfWidth, 175);  // 450 to 800 only
    EXPECT_EQ(axis.x1, 625);
}

TEST_F(EstimateHandAxisTest, RangesThatOnlyTouchDoNotOverlap) {
    addBandCandidate(350, 1500, 1600, 300, 400, 10);
    addBandCandidate(625, 1600, 1700, 450, 800, 100);
    estimateHandAxis(input(), context());
    EXPECT_EQ(context().handAxis.halfWidth, 250);
}

TEST_F(EstimateHandAxisTest, AWinnerWithoutScoreIsDisplacedByAnyOverlappingCandidate) {
    // Both score 0, so each displaces the other: the first turn is won by
    // the second candidate, the second turn by the first.
    addBandCandidate(350, 1500, 1700, 300, 400, 0);
    addBandCandidate(625, 1550, 1650, 600, 610, 0);
    estimateHandAxis(input(), context());
    // The centre of the second turn is that of the palm the second
    // candidate alone set up in the first turn.
    EXPECT_EQ(context().handAxis.x1, 605);
    EXPECT_EQ(context().handAxis.halfWidth, 155);
    EXPECT_EQ(context().handAxis.y1, 1500);
}

// c1 (x 500) and c2 (x 850) overlap; c2 scores 2.5 times c1 unweighted but
// only 1.625 times once both are weighted by their distance from the palm
// centre 500. c0 lies apart and, when it comes first, sets up the palm.
TEST_F(EstimateHandAxisTest, TheDistanceWeightAppliesOnlyOnceThePalmHasAnExtent) {
    struct Case {
        bool palmFirst;
        double halfWidth;
        double axisX;
    };
    for (const Case& c : {Case{true, 275, 475}, Case{false, 50, 850}}) {
        SCOPED_TRACE(c.palmFirst);
        setImageSize(1000, 2000);
        if (c.palmFirst) {
            addBandCandidate(500, 1100, 1200, 400, 600, 50);
        }
        addBandCandidate(500, 1300, 1500, 350, 550, 5);
        addBandCandidate(850, 1350, 1550, 800, 900, 25);
        estimateHandAxis(input(), context());
        // Weighted, c1 keeps its turn and widens the palm left to 350;
        // unweighted, c2 takes c1's turn and the palm is c2 alone.
        EXPECT_EQ(context().handAxis.halfWidth, c.halfWidth);
        EXPECT_EQ(context().handAxis.x1, c.axisX);
        EXPECT_EQ(context().handAxis.y2, 1550);
    }
}

TEST_F(EstimateHandAxisTest, UpperHalfWinnersChooseOnlyTheLowestBand) {
    addBandCandidate(300, 100, 400, 250, 350, 20);
    addBandCandidate(600, 500, 900, 500, 760, 20);  // midY 700 < 1000
    estimateHandAxis(input(), context());

    const LineSegment& axis = context().handAxis;
    EXPECT_EQ(axis.x1, 630);
    EXPECT_EQ(axis.y1, 500);
    EXPECT_EQ(axis.y2, 900);
    EXPECT_EQ(axis.halfWidth, 130);
}

TEST_F(EstimateHandAxisTest, AZeroLengthAxisIsAVerticalLineThroughItsPoint) {
    // One lower-half winner of no height: top and bottom coincide.
    addBandCandidate(400, 1500, 1500, 300, 500, 10);
    estimateHandAxis(input(), context());

    const LineSegment& axis = context().handAxis;
    EXPECT_EQ(axis.length, 0);
    EXPECT_EQ(axis.a, 1);
    EXPECT_EQ(axis.b, 0);
    EXPECT_EQ(axis.c, -axis.x1);
    const OrientedBox& box = context().handBox;
    expectFiniteBox(box);
    EXPECT_EQ(box.corners[0].x, axis.x1 - 100);
    EXPECT_EQ(box.corners[1].x, axis.x1 + 100);
    EXPECT_EQ(box.corners[0].y, 1500);
}

}  // namespace
}  // namespace talvik::test
