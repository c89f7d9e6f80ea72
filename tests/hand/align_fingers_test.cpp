/*
 * Drives alignFingers through the shared fixture context: a test writes the hand side, levels and
 * measures, adds fingers from left to right, runs the stage and reads the results back from the
 * same context. Position in the finger list matters, since the hand side decides which position is
 * the middle, ring or little finger. Tests that loop over cases therefore release the results and
 * zero the finger count before adding the next hand.
 */
#include <gtest/gtest.h>

#include "hand/align_fingers.h"
#include "hand/finger_length_model.h"
#include "hand_fixture.h"

namespace talvik::test {
namespace {

// Image coordinates with y growing downward: (x1, y1) is the tip and (x2, y2) the base, so a
// finger reaching into the palm has a large y2.
struct Ends {
    double x1, y1, x2, y2;
};

class AlignFingersTest : public HandStageTest {
protected:
    void addFingers(std::initializer_list<Ends> fingers, double hw = 10) {
        for (const Ends& e : fingers) {
            addFinger(e.x1, e.y1, e.x2, e.y2, hw);
        }
    }

    void expectEnds(int f, const Ends& e) {
        SCOPED_TRACE(f);
        // An x moved along a slanted line carries rounding error and gets a tolerance; the y
        // values are compared exactly.
        const LineSegment& s = context().fingers[f]->track.segment;
        EXPECT_NEAR(s.x1, e.x1, 1e-9);
        EXPECT_EQ(s.y1, e.y1);
        EXPECT_NEAR(s.x2, e.x2, 1e-9);
        EXPECT_EQ(s.y2, e.y2);
    }
};

// A right hand: index, middle, ring are positions 0 to 2, the little
// finger 3 takes no part. The ring finger's neighbours end at 500 and 480.
TEST_F(AlignFingersTest, ALongFingerReachingIntoThePalmIsPulledUpAlongItsLine) {
    struct Case {
        const char* what;
        Ends ring;
        Ends aligned;
    };
    // The targets are means over index and middle: tops 100 and 50 give 75, ends 500 and 480 give
    // 490. The little finger's top at 300 does not enter.
    const Case cases[] = {
        // Its line x = 300 + 0.1 (y - 600) reaches 75 at 247.5 and 490 at 289.
        {"wholly below: moved up to span its neighbours", {300, 600, 330, 900},
         {247.5, 75, 289, 490}},
        {"partly below: keeps its tip", {300, 300, 300, 900}, {300, 300, 300, 490}},
        {"ends at the base level: never shortened", {300, 495, 300, 510},
         {300, 495, 300, 510}},
        {"middle above its neighbours' end: kept", {300, 100, 300, 600},
         {300, 100, 300, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        releaseResults(context());
        context().fingerCount = 0;
        context().rightHand = 1;
        // The third case ends exactly on this level and stays, although 510 is below 490. The
        // other three end past it, so for the last one it is the middle at 350, above 490, that
        // keeps it in place.
        context().fingerBaseLevel = 510;
        addFingers({{100, 100, 100, 500}, {200, 50, 200, 480}, c.ring,
                    {400, 300, 400, 500}});
        alignFingers(context());
        expectEnds(2, c.aligned);
        expectEnds(1, {200, 50, 200, 480});
    }
}

TEST_F(AlignFingersTest, TheMiddleFingerIsAlignedWheneverItReachesBelowBothNeighbours) {
    struct Case {
        int rightHand;
        // The array behind this list lives as long as the case only because the case is
        // brace-initialised in place.
        std::initializer_list<Ends> fingers;
        int middle;
    };
    // The base level lies below every finger, so only the middle-finger
    // step acts; the middle finger's midY 375 lies above the level 490.
    const Case cases[] = {
        {1, {{100, 100, 100, 500}, {200, 50, 200, 700}, {300, 100, 300, 480},
             {400, 300, 400, 900}}, 1},
        {0, {{100, 300, 100, 900}, {200, 100, 200, 480}, {300, 50, 300, 700},
             {400, 100, 400, 500}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rightHand);
        releaseResults(context());
        context().fingerCount = 0;
        context().rightHand = c.rightHand;
        context().fingerBaseLevel = 2000;
        addFingers(c.fingers);
        alignFingers(context());
        const double x = c.middle == 1 ? 200 : 300;
        expectEnds(c.middle, {x, 50, x, 490});
        // The little finger is left as it was, however deep it reaches.
        const int little = c.rightHand == 1 ? 3 : 0;
        // The comparison counts as 1 or 0, giving x 400 for the right hand and 100 for the left.
        expectEnds(little, {100.0 + 300 * (c.rightHand == 1), 300,
                            100.0 + 300 * (c.rightHand == 1), 900});
    }
}

TEST_F(AlignFingersTest, WithFewerThanFourFingersNoFingerIsMoved) {
    context().rightHand = 1;
    // Position 1 ends at 900, far below this level and both neighbours, so only the finger count
    // keeps it unmoved.
    context().fingerBaseLevel = 400;
    addFingers({{100, 100, 100, 500}, {200, 50, 200, 900}, {300, 100, 300, 480}});
    alignFingers(context());
    expectEnds(1, {200, 50, 200, 900});
}

TEST_F(AlignFingersTest, TheSegmentUnitGrowsToAThirdOfTheMeanFingerLength) {
    for (double unit : {100.0, 200.0}) {
        SCOPED_TRACE(unit);
        releaseResults(context());
        context().fingerCount = 0;
        context().phalanxUnit = unit;
        addFingers({{100, 100, 100, 500}, {300, 200, 300, 600}});
        alignFingers(context());
        // Both fingers are 400 long, giving 132: a unit of 100 is raised to it, while 200 is
        // already larger and stays.
        EXPECT_EQ(context().phalanxUnit, unit == 100 ? 0.33 * 400 : 200);
    }
}

TEST_F(AlignFingersTest, TheHalfWidthIsLimitedByHalfTheFingerSpacing) {
    struct Case {
        double halfWidth;
        double expected;
    };
    // Bases at 100, 250 and 450: spacing (150 + 200) / 2 = 175.
    for (const Case& c : {Case{100, 87.5}, Case{80, 80}}) {
        SCOPED_TRACE(c.halfWidth);
        releaseResults(context());
        context().fingerCount = 0;
        context().fingerHalfWidth = c.halfWidth;
        addFingers({{100, 100, 100, 500}, {250, 100, 250, 500}, {450, 100, 450, 500}});
        alignFingers(context());
        EXPECT_EQ(context().fingerSpacing, 175);
        EXPECT_EQ(context().fingerHalfWidth, c.expected);
        // The mean line carries the limited half-width, so the limit has to be applied before that
        // line is built.
        EXPECT_EQ(context().meanFingerLine.halfWidth, c.expected);
    }
}

TEST_F(AlignFingersTest, OneFingerKeepsTheMeasuresAndGivesTheMeanLine) {
    // A single finger has no gap to measure. Were the old spacing of 7 used as a limit, the
    // half-width would drop from 30 to 3.5.
    context().fingerSpacing = 7;
    context().fingerHalfWidth = 30;
    // Large enough that a third of the finger's length, about 133, cannot raise it.
    context().phalanxUnit = 500;
    addFinger(100, 100, 140, 500, 10);
    alignFingers(context());

    EXPECT_EQ(context().fingerSpacing, 7);
    EXPECT_EQ(context().fingerHalfWidth, 30);
    EXPECT_EQ(context().phalanxUnit, 500);
    const LineSegment& mean = context().meanFingerLine;
    EXPECT_EQ(mean.x1, 100);
    EXPECT_EQ(mean.y1, 100);
    EXPECT_EQ(mean.x2, 140);
    EXPECT_EQ(mean.y2, 500);
    EXPECT_EQ(mean.halfWidth, 30);
}

// Weights by list position and hand side; the half-width is widened by a
// tenth, or raised to the hand-wide finger half-width.
TEST_F(AlignFingersTest, EachFingerGetsItsModelLengthAWiderBandAndItsCreases) {
    const FingerLengthModel& model = fingerLengthModel();
    for (int rightHand : {1, 0}) {
        SCOPED_TRACE(rightHand);
        releaseResults(context());
        context().fingerCount = 0;
        context().rightHand = rightHand;
        // Above 0.33 * 400 = 132, so the unit stays 200 and the expected lengths are exact
        // multiples of the weights.
        context().phalanxUnit = 200;
        context().fingerHalfWidth = 20;
        addFinger(100, 100, 100, 500, 10);
        addFinger(400, 100, 400, 500, 30);
        alignFingers(context());

        const double* weights = rightHand == 1 ? model.fingerLengthWeightsRight
                                               : model.fingerLengthWeightsLeft;
        const FingerRecord& first = *context().fingers[0];
        const FingerRecord& second = *context().fingers[1];
        EXPECT_EQ(first.expectedLength, 200 * weights[0]);
        EXPECT_EQ(second.expectedLength, 200 * weights[1]);
        // A tenth more than 10 is 11, below the hand-wide 20, which wins; for the second finger 33
        // exceeds 20. The spacing of 300 allows up to 150, so it does not lower the 20.
        EXPECT_EQ(first.track.segment.halfWidth, 20);
        EXPECT_EQ(second.track.segment.halfWidth, 1.1 * 30);
        EXPECT_EQ(first.segmentCount, 3);
        EXPECT_EQ(second.segmentCount, 3);
        // Four points bound the three segments, both ends included.
        EXPECT_EQ(first.track.pointCount, 4);
        // The selection-time box is not widened.
        EXPECT_EQ(first.box.halfWidth, 10);
    }
}

TEST_F(AlignFingersTest, WithoutFingersNothingIsWritten) {
    // Marker values: a mean taken over no fingers would overwrite them.
    context().phalanxUnit = 5;
    context().meanFingerLine.x1 = 3;
    alignFingers(context());
    EXPECT_EQ(context().phalanxUnit, 5);
    EXPECT_EQ(context().meanFingerLine.x1, 3);
}

}  // namespace
}  // namespace talvik::test
