/*
 * Checks where fitPhalanges puts the three creases of a finger, using predicted heights and the
 * observed points of the track. Most tests call fit, which rebuilds a single vertical finger in
 * the shared context and runs the fitting, and then compare track points 1 to 3 through
 * expectCreases. Those comparisons are exact, so the expected heights are built by the same chain
 * of additions as the creases, each from the crease before it plus a predicted step. A slanted
 * finger at the end covers the segments and boxes built between the creases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "hand/finger_length_model.h"
#include "hand/fit_phalanges.h"
#include "hand_fixture.h"

namespace talvik::test {
namespace {

const double* gaps() { return fingerLengthModel().phalanxGapWeights; }

// A vertical finger at x 100 from y1 to y1 + 300 with the expected length
// 100: K = 300 * 100 / 300 = 100, the predicted steps are 100 * g.
class FitPhalangesTest : public HandStageTest {
protected:
    // The points keep the order of the list, which decides ties. The returned reference belongs to
    // the context's results, which the next call releases, so finish all checks on it before
    // calling fit again.
    FingerRecord& fit(std::initializer_list<double> pointYs, double y1 = 0,
                      double expectedLength = 100) {
        releaseResults(context());
        context().fingerCount = 0;
        FingerRecord& finger = addFinger(100, y1, 100, y1 + 300, 10, pointYs);
        finger.expectedLength = expectedLength;
        fitPhalanges(finger, fingerLengthModel());
        return finger;
    }

    static void expectCreases(const FingerRecord& finger, double p1, double p2,
                              double p3) {
        // A failed assertion leaves only this helper: the reads below are skipped, but the calling
        // test goes on.
        ASSERT_EQ(finger.track.pointCount, 4);
        EXPECT_EQ(finger.track.points[1].y, p1);
        EXPECT_EQ(finger.track.points[2].y, p2);
        EXPECT_EQ(finger.track.points[3].y, p3);
    }
};

TEST_F(FitPhalangesTest, WithoutPointsTheCreasesLieAtThePredictedHeights) {
    const FingerRecord& finger = fit({}, 50);
    const double p1 = 50 + 100 * gaps()[0];
    const double p2 = p1 + 100 * gaps()[1];
    const double p3 = p2 + 100 * gaps()[2];
    expectCreases(finger, p1, p2, p3);
    EXPECT_EQ(finger.track.points[0].y, 50);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(finger.track.points[c].x, 100);
    }
}

// One point: every prediction finds it, so the second observed step is 0
// and at most the first crease is observed.
TEST_F(FitPhalangesTest, AnObservedStepOfExactlySixTenthsOrThirteenTenthsIsAccepted) {
    // With the tip at 0 and K exactly 100, P1 - P0 is 100 * g1 with no further rounding, so the
    // limits can be hit exactly and missed by a single floating-point step.
    const double dP = 100 * gaps()[0];  // P1 - P0 with P0 = 0
    struct Case {
        const char* what;
        double pointY;
        bool accepted;
    };
    const Case cases[] = {
        {"exactly 0.6", 0.6 * dP, true},
        {"just below 0.6", std::nextafter(0.6 * dP, 0.0), false},
        {"exactly 1.3", 1.3 * dP, true},
        {"just above 1.3", std::nextafter(1.3 * dP, 1000.0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FingerRecord& finger = fit({c.pointY});
        // A rejected point leaves the first crease at its prediction. The later creases are
        // counted from the crease really used, so they shift along with an accepted point.
        const double p1 = c.accepted ? c.pointY : dP;
        const double p2 = p1 + 100 * gaps()[1];
        expectCreases(finger, p1, p2, p2 + 100 * gaps()[2]);
    }
}

TEST_F(FitPhalangesTest, ObservationsAreTakenUntilTheFirstStepOutsideTheModel) {
    const double p1 = 100 * gaps()[0];
    const double p2 = p1 + 100 * gaps()[1];
    const double p3 = p2 + 100 * gaps()[2];
    struct Case {
        const char* what;
        std::initializer_list<double> points;
        double c1, c2, c3;
    };
    // In the second case 110 is taken but the step to 240 is not, so creases 2 and 3 continue from
    // 110 by predicted steps and the point at 330 goes unused. In the third case the step of 20 is
    // under 0.6 of the first prediction, so the points at 200 and 330 are ignored too.
    const double q1 = 110;
    const double q2 = 240;  // step 130: too long for the model
    const Case cases[] = {
        {"all three observed", {95, 200, 330}, 95, 200, 330},
        {"second step too long", {q1, q2, 330}, q1, q1 + 100 * gaps()[1],
         q1 + 100 * gaps()[1] + 100 * gaps()[2]},
        {"first step too short", {20, 200, 330}, p1, p2, p3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectCreases(fit(c.points), c.c1, c.c2, c.c3);
    }
}

TEST_F(FitPhalangesTest, OfTwoEquallyNearPointsTheEarlierIsTaken) {
    // An offset of 8 is at most an eighth of p1, so either point passes the 0.6 to 1.3 check and
    // only the list order decides. The second observed step is then 0 or 16, too short to be
    // accepted.
    const double p1 = 100 * gaps()[0];
    // p1 lies in [64, 128): p1 +- 8 are exact and exactly 8 away.
    expectCreases(fit({p1 + 8, p1 - 8}), p1 + 8, p1 + 8 + 100 * gaps()[1],
                  p1 + 8 + 100 * gaps()[1] + 100 * gaps()[2]);
    expectCreases(fit({p1 - 8, p1 + 8}), p1 - 8, p1 - 8 + 100 * gaps()[1],
                  p1 - 8 + 100 * gaps()[1] + 100 * gaps()[2]);
}

// The predicted step is the difference of the stored predictions, P1 - P0,
// which can differ in its last bit from K * g1. Look for a tip height and
// an observation on which the two readings disagree, and check that the
// stored difference decides.
TEST_F(FitPhalangesTest, ThePredictedStepIsTheDifferenceOfTheStoredPredictions) {
    bool found = false;
    for (int tip = 1; tip < 4000 && !found; ++tip) {
        const double y1 = tip * 0.37;
        LineSegment line;
        buildLineSegment(100, y1, 100, y1 + 300, 10, line);
        const double K = (line.y2 - line.y1) * 100 / line.length;
        const double dK = K * gaps()[0];
        const double dStored = (line.y1 + dK) - line.y1;
        // Starts at the lower limit of the stored reading; the limit itself still counts as
        // accepted.
        double q = line.y1 + 0.6 * dStored;
        for (int step = 0; step < 8 && !found; ++step) {
            const double dQ = q - line.y1;
            const bool storedAccepts = !(dQ < 0.6 * dStored);
            const bool productAccepts = !(dQ < 0.6 * dK);
            if (storedAccepts != productAccepts) {
                found = true;
                SCOPED_TRACE(y1);
                const FingerRecord& finger = fit({q}, y1);
                EXPECT_EQ(finger.track.points[1].y,
                          storedAccepts ? q : line.y1 + dK);
            }
            // Moves one floating-point step at a time toward the limit of the other reading,
            // because only observations between the two limits tell them apart.
            q = std::nextafter(q, dStored > dK ? 0.0 : 1e9);
        }
    }
    // Without this check the test would pass without comparing anything if no tip height separated
    // the readings.
    EXPECT_TRUE(found);
}

TEST_F(FitPhalangesTest, WithoutAnExpectedLengthOnlyObservationsAtTheTipAreAccepted) {
    // K is 0 here, so all predictions fall on the tip and the accepted range shrinks to a step of
    // exactly 0. The point at 40 is rejected, and the creases stay at 0.
    expectCreases(fit({0}, 0, 0), 0, 0, 0);
    expectCreases(fit({40}, 0, 0), 0, 0, 0);
}

TEST_F(FitPhalangesTest, TheThreeSegmentsRunFromTipToBaseAndTheBaseOneIsWider) {
    releaseResults(context());
    context().fingerCount = 0;
    // A slanted finger: the creases lie on its line.
    FingerRecord& finger = addFinger(100, 0, 250, 400, 20);
    finger.expectedLength = 120;
    fitPhalanges(finger, fingerLengthModel());

    const LineSegment& line = finger.track.segment;
    ASSERT_EQ(finger.track.pointCount, 4);
    for (int c = 0; c < 4; ++c) {
        const TrackPoint& p = finger.track.points[c];
        EXPECT_NEAR(line.a * p.x + line.b * p.y + line.c, 0, 1e-9) << c;
    }
    ASSERT_EQ(finger.segmentCount, 3);
    // Only the last segment, at the base, is widened: 22 instead of 20, so its box measures 44
    // across and the others 40.
    const double halfWidths[] = {20, 20, 1.1 * 20};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PhalanxSegment& segment = *finger.segments[i];
        EXPECT_EQ(segment.finger, &finger);
        EXPECT_EQ(segment.index, i);
        EXPECT_EQ(segment.segment.x1, finger.track.points[i].x);
        EXPECT_EQ(segment.segment.y1, finger.track.points[i].y);
        EXPECT_EQ(segment.segment.x2, finger.track.points[i + 1].x);
        EXPECT_EQ(segment.segment.y2, finger.track.points[i + 1].y);
        EXPECT_EQ(segment.segment.halfWidth, halfWidths[i]);
        EXPECT_EQ(segment.box.halfWidth, halfWidths[i]);
        EXPECT_NEAR(distance(segment.box.corners[0], segment.box.corners[1]),
                    2 * halfWidths[i], 1e-9);
    }
}

}  // namespace
}  // namespace talvik::test
