/*
 * Runs selectFingers on hand-built candidates and checks both which of them become fingers and the
 * measures left in the context: base level, finger half-width and phalanx unit. Candidates pass
 * limits on shape and position, compete within their slot, and end up as fingers sorted from left
 * to right. Tests that loop over cases share one context, so each round first releases the results
 * and zeroes the finger count, then sets the image size, which also empties the candidate list,
 * and only then adds candidates.
 */
#include <gtest/gtest.h>

#include "hand/select_fingers.h"
#include "hand_fixture.h"

namespace talvik::test {
namespace {

// W = 1000, H = 2000: minLength 60, maxHalfWidth 125, H2 1000. The hand
// axis's half-width 400 caps the finger half-width at 100.
class SelectFingersTest : public HandStageTest {
protected:
    // The base SetUp must run first, since it creates the context that holds the hand axis.
    void SetUp() override {
        HandStageTest::SetUp();
        setHandAxis(500, 1000, 1900, 400);
    }

    // Every point gets the x of the segment's first end, even on a slanted candidate, so only the
    // heights carry information. Call it before selectFingers, because a finger holds its own
    // track, separate from the candidate's.
    void addPoints(TrackRecord& track, std::initializer_list<double> ys) {
        for (double y : ys) {
            track.points[track.pointCount] = {track.segment.x1, y};
            ++track.pointCount;
        }
    }
};

TEST_F(SelectFingersTest, OnlyFingerLikeCandidatesOnAFingerLineAreTaken) {
    struct Case {
        const char* what;
        int width;
        int height;
        double x1, y1, x2, y2, hw;
        int slot;
        bool taken;
    };
    // The limits are strict, so a value exactly on one is refused: the midpoint (900 + 1100) / 2 =
    // 1000 equals H2, and 500 to 900 both across and down is exactly 45 degrees. The last two
    // cases use a small image because the minimum length of 60 at the default size would refuse
    // them before the vertical extent of 5 could matter.
    const Case cases[] = {
        {"steep, long, narrow, upper half", 1000, 2000, 500, 100, 500, 500, 20, 1, true},
        {"on no finger line", 1000, 2000, 500, 100, 500, 500, 20, 0, false},
        {"midY exactly H2", 1000, 2000, 500, 900, 500, 1100, 20, 1, false},
        {"length exactly minLength", 1000, 2000, 500, 100, 500, 160, 20, 1, false},
        {"length just above minLength", 1000, 2000, 500, 100, 500, 161, 20, 1, true},
        {"halfWidth exactly maxHalfWidth", 1000, 2000, 500, 100, 500, 500, 125, 1, false},
        {"exactly 45 degrees", 1000, 2000, 500, 100, 900, 500, 20, 1, false},
        {"vertical extent exactly 5", 100, 100, 50, 10, 50, 15, 2, 1, false},
        {"vertical extent 6", 100, 100, 50, 10, 50, 16, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        releaseResults(context());
        context().fingerCount = 0;
        setImageSize(c.width, c.height);
        // The axis is rebuilt for each image size and made as wide as the image.
        setHandAxis(c.width / 2, c.height / 2, c.height, c.width);
        addCandidate(c.x1, c.y1, c.x2, c.y2, c.hw, c.slot);
        selectFingers(input(), context());
        EXPECT_EQ(context().fingerCount, c.taken ? 1 : 0);
    }
}

TEST_F(SelectFingersTest, AHalfWidthExactlyAtTheWidthLimitIsNotTaken) {
    // T = 2 * (10 + 10 + 40) / 3 = 40.
    TrackRecord& a = addCandidate(200, 100, 200, 500, 10, 1);
    // The mean of 20 includes the wide candidate itself. At 40 it is well under the fixed maximum
    // of 125 and has slot 3 to itself, so only the limit of twice the mean keeps it out.
    TrackRecord& b = addCandidate(400, 100, 400, 500, 10, 2);
    TrackRecord& wide = addCandidate(600, 100, 600, 500, 40, 3);
    selectFingers(input(), context());

    ASSERT_EQ(context().fingerCount, 2);
    EXPECT_EQ(context().fingers[0]->track.segment.x1, 200);
    EXPECT_EQ(context().fingers[1]->track.segment.x1, 400);
    // Taken candidates are marked by a zero length, the other keeps its own.
    EXPECT_EQ(a.segment.length, 0);
    EXPECT_EQ(b.segment.length, 0);
    EXPECT_EQ(wide.segment.length, 400);
    // The finger keeps the candidate's length.
    EXPECT_EQ(context().fingers[0]->track.segment.length, 400);
}

TEST_F(SelectFingersTest, EachSlotTakesItsLongestHighestCandidateAndTiesKeepTheFirst) {
    // The half-widths 10 to 13 serve as labels that show which candidate won. In slot 1 the
    // lengths are equal and the higher one wins although it was added later; in slot 2 length and
    // height are both equal, so the first stays.
    addCandidate(200, 500, 200, 900, 10, 1);  // as long, lower
    addCandidate(210, 100, 210, 500, 11, 1);  // the best of slot 1
    addCandidate(400, 100, 400, 500, 12, 2);  // ties with the next one
    addCandidate(410, 100, 410, 500, 13, 2);
    selectFingers(input(), context());

    ASSERT_EQ(context().fingerCount, 2);
    EXPECT_EQ(context().fingers[0]->track.segment.halfWidth, 11);
    EXPECT_EQ(context().fingers[1]->track.segment.halfWidth, 12);
    const FingerRecord& finger = *context().fingers[0];
    EXPECT_EQ(finger.fingerCode, -1);
    EXPECT_EQ(finger.segmentCount, 0);
    EXPECT_EQ(finger.segmentCapacity, 3);
    EXPECT_EQ(finger.expectedLength, 0);
    // The box spans the winner's x of 210 plus and minus its half-width of 11.
    EXPECT_EQ(finger.box.corners[0].x, 199);
    EXPECT_EQ(finger.box.corners[3].x, 221);
}

TEST_F(SelectFingersTest, WithoutAFingerTheMeasuresAreZero) {
    addCandidate(500, 1200, 500, 1600, 20, 1);  // lower half only
    selectFingers(input(), context());

    EXPECT_EQ(context().fingerCount, 0);
    // The fixture starts the base level at the image height, 2000, so a 0 here proves that it was
    // written. The other two measures already start at 0.
    EXPECT_EQ(context().fingerBaseLevel, 0);
    EXPECT_EQ(context().fingerHalfWidth, 0);
    EXPECT_EQ(context().phalanxUnit, 0);
}

// In slot order a finger that starts below the level pulls the level to its
// middle; a later finger is compared with the level as pulled.
TEST_F(SelectFingersTest, AFingerStartingBelowTheBaseLevelPullsItToItsMiddle) {
    struct Case {
        bool deepFirst;
        double level;
    };
    // With the long finger in slot 1, its start at 700 lies below 666.7 and the level moves to its
    // middle, 800; the short one then starts above that and changes nothing. In the other order
    // the short finger moves the level to 750, and the long one, starting at 700, leaves it there.
    for (const Case& c : {Case{true, 800}, Case{false, 750}}) {
        SCOPED_TRACE(c.deepFirst);
        releaseResults(context());
        context().fingerCount = 0;
        setImageSize(1000, 2000);
        // Mean lower end (900 + 800 + 300) / 3 = 666.7; both deep fingers
        // start at 700, below it.
        addCandidate(200, 700, 200, 900, 20, c.deepFirst ? 1 : 2);
        addCandidate(400, 700, 400, 800, 20, c.deepFirst ? 2 : 1);
        addCandidate(600, 100, 600, 300, 20, 3);
        selectFingers(input(), context());
        ASSERT_EQ(context().fingerCount, 3);
        EXPECT_EQ(context().fingerBaseLevel, c.level);
    }
}

TEST_F(SelectFingersTest, TheHalfWidthBlendsTheNarrowestAndWidestFingerUnderTheCap) {
    struct Case {
        const char* what;
        double axisHalfWidth;
        double hw1;
        double hw2;
        double expected;
    };
    // The weight of the narrowest finger is half the ratio of narrowest to widest, here 1/6, which
    // gives 30 * 5/6 + 10 * 1/6, about 26.7. With equal widths the blend is that width.
    const double r = 0.5 * 10.0 / 30.0;
    const Case cases[] = {
        {"one width", 400, 20, 20, 20},
        {"two widths", 400, 10, 30, 30 * (1 - r) + 10 * r},
        {"both capped", 40, 20, 30, 10},
        {"no hand width", 0, 20, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        releaseResults(context());
        context().fingerCount = 0;
        setImageSize(1000, 2000);
        setHandAxis(500, 1000, 1900, c.axisHalfWidth);
        TrackRecord& first = addCandidate(300, 100, 300, 500, c.hw1, 1);
        TrackRecord& second = addCandidate(500, 100, 500, 500, c.hw2, 2);
        addPoints(first, {100, 200, 300, 400});
        addPoints(second, {100, 200, 300, 400});
        selectFingers(input(), context());
        ASSERT_EQ(context().fingerCount, 2);
        EXPECT_EQ(context().fingerHalfWidth, c.expected);
        // With a half-width of 0 the fallback of three half-widths is 0 as well, and the points
        // 100 apart must not produce a unit.
        if (c.expected == 0) {
            EXPECT_EQ(context().phalanxUnit, 0);
        }
    }
}

// One vertical finger of half-width 10: point pairs count when their
// distance lies strictly between 20 and 40.
TEST_F(SelectFingersTest, TheSegmentUnitComesFromPointPairsOrFallsBackToThreeHalfWidths) {
    struct Case {
        const char* what;
        std::initializer_list<double> ys;
        double unit;
    };
    // Pairs need not be neighbours: 100 and 150 are tried too, but 50 is too far. The two accepted
    // distances give 0.9 * 50 / 2 = 22.5. Distances are taken as later minus earlier point, so a
    // list of falling heights yields no pair and the unit is 3 * 10 = 30.
    const Case cases[] = {
        {"pairs 25 and 25 count, 50 not", {100, 125, 150}, 0.9 * 50 / 2},
        {"pairs exactly 20 and 40 do not count", {100, 120, 140}, 30},
        {"decreasing y gives negative distances", {150, 125, 100}, 30},
        {"no points", {}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        releaseResults(context());
        context().fingerCount = 0;
        setImageSize(1000, 2000);
        setHandAxis(500, 1000, 1900, 400);
        addPoints(addCandidate(300, 100, 300, 500, 10, 1), c.ys);
        selectFingers(input(), context());
        ASSERT_EQ(context().fingerCount, 1);
        EXPECT_EQ(context().fingerHalfWidth, 10);
        EXPECT_EQ(context().phalanxUnit, c.unit);
    }
}

TEST_F(SelectFingersTest, TheSegmentUnitMeasuresAlongASlantedFinger) {
    // dx 300, dy 400: a vertical distance of 20 is 25 along the finger.
    addPoints(addCandidate(300, 100, 600, 500, 10, 1), {200, 220});
    selectFingers(input(), context());
    ASSERT_EQ(context().fingerCount, 1);
    EXPECT_EQ(context().phalanxUnit, 0.9 * (20.0 * 500 / 400) / 1);
}

TEST_F(SelectFingersTest, FingersAreSortedLeftToRightKeepingTheOrderOfEqualPositions) {
    addCandidate(700, 100, 700, 500, 20, 1);
    addCandidate(300, 110, 300, 500, 20, 2);
    addCandidate(300, 120, 300, 500, 20, 3);
    addCandidate(100, 130, 100, 500, 20, 4);
    selectFingers(input(), context());

    ASSERT_EQ(context().fingerCount, 4);
    // The different upper ends identify the fingers after sorting. The two at x 300 must stay in
    // slot order, 110 before 120.
    const double y1s[] = {130, 110, 120, 100};
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(context().fingers[f]->track.segment.y1, y1s[f]) << f;
    }
}

}  // namespace
}  // namespace talvik::test
