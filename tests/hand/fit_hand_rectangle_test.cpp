#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hand/fit_hand_rectangle.h"
#include "hand_fixture.h"

namespace talvik::test {
namespace {

using Creases = std::vector<double>;

// The first hand axis runs at x 500 from 1000 to 1800 with half-width 400.
class FitHandRectangleTest : public HandStageTest {
protected:
    void SetUp() override {
        HandStageTest::SetUp();
        resetHands(1000);
    }

    void resetHands(double ay1) {
        releaseResults(context());
        context().fingerCount = 0;
        setHandAxis(500, ay1, 1800, 400);
        context().phalanxUnit = 100;
    }

    // A finger whose own segment ends at y2, with its tip, middle-segment
    // top, middle crease and base crease at the given heights.
    FingerRecord& addFingerWithCreases(double x, double y2, const Creases& c) {
        FingerRecord& finger = addFinger(x, 100, x, y2, 20);
        addPhalanges(finger, {c[0], c[1], c[2], c[3]});
        return finger;
    }
};

TEST_F(FitHandRectangleTest, WithoutFingersTheFirstRectangleStays) {
    boxAboutSegment(context().handAxis, context().handBox);
    const LineSegment axis = context().handAxis;
    const OrientedBox box = context().handBox;
    fitHandRectangle(input(), context());
    EXPECT_EQ(std::memcmp(&axis, &context().handAxis, sizeof axis), 0);
    EXPECT_EQ(std::memcmp(&box, &context().handBox, sizeof box), 0);
}

// One or two fingers: the top end leans 0.1 hw toward the thumb side and
// the bottom end as far the other way; 1.1 hw either side of the axis and
// 5 % of the height below the first axis.
TEST_F(FitHandRectangleTest, TheRectangleIsWiderThanTheHandAndReachesBelowIt) {
    struct Case {
        int rightHand;
        int fingers;
        double cx;
    };
    for (const Case& c : {Case{1, 1, 540}, Case{1, 2, 540}, Case{0, 1, 460},
                          Case{0, 2, 460}}) {
        SCOPED_TRACE(c.rightHand * 10 + c.fingers);
        resetHands(1000);
        context().rightHand = c.rightHand;
        for (int f = 0; f < c.fingers; ++f) {
            addFingerWithCreases(300 + 100 * f, 600, {100, 300, 500, 700});
        }
        fitHandRectangle(input(), context());

        const LineSegment& axis = context().handAxis;
        EXPECT_EQ(axis.y1, 600);
        EXPECT_EQ(axis.y2, 1800 + 0.05 * (1800 - 600));
        EXPECT_EQ(axis.x1, c.cx);
        EXPECT_EQ(axis.x2, 1000 - c.cx);
        EXPECT_EQ(axis.halfWidth, 1.1 * 400);
        const OrientedBox& box = context().handBox;
        EXPECT_NEAR(distance(box.corners[0], box.corners[1]), 2.2 * 400, 1e-9);
        EXPECT_NEAR(distance(box.corners[2], box.corners[3]), 2.2 * 400, 1e-9);
        EXPECT_EQ(box.axisStart.y, 600);
        EXPECT_LT(box.corners[0].x, box.corners[1].x);  // top-left, top-right
        EXPECT_LT(box.corners[0].y, box.corners[2].y);  // top above bottom
    }
}

TEST_F(FitHandRectangleTest, TheTopIsTheHighestOfAxisTopFingerEndAndBaseCrease) {
    struct Case {
        const char* what;
        double y2;
        double base;
        double top;
    };
    const Case cases[] = {
        {"fingers reaching into the palm", 1500, 1600, 1000},
        {"finger end", 900, 950, 900},
        {"base crease", 900, 850, 850},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetHands(1000);
        addFingerWithCreases(300, c.y2, {100, 300, 500, c.base});
        fitHandRectangle(input(), context());
        EXPECT_EQ(context().handAxis.y1, c.top);
    }
}

// Four fingers with U = 100, finger segments ending at 950. The neighbours'
// base creases lie at 700; a middle base crease more than 50 below them, or
// more than 50 below the first axis's top, gives way to its middle crease
// at 600.
TEST_F(FitHandRectangleTest, AMiddleBaseCreaseFarBelowGivesWayToItsMiddleCrease) {
    struct Case {
        double ay1;
        double middleBase;
        double top;
    };
    const Case cases[] = {
        {1000, 760, 600}, {1000, 750, 700}, {1000, 740, 700}, {680, 740, 600},
        {700, 750, 700},
    };
    for (int rightHand : {1, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rightHand << " " << c.ay1 << " "
                                            << c.middleBase);
            resetHands(c.ay1);
            context().rightHand = rightHand;
            std::vector<Creases> creases = {{100, 300, 500, 700},
                                            {100, 300, 600, c.middleBase},
                                            {100, 300, 500, 700},
                                            {300, 500, 700, 900}};
            if (rightHand == 0) {
                creases = {creases[3], creases[2], creases[1], creases[0]};
            }
            for (int f = 0; f < 4; ++f) {
                addFingerWithCreases(200 + 100 * f, 950, creases[f]);
            }
            fitHandRectangle(input(), context());
            EXPECT_EQ(context().handAxis.y1, c.top);
        }
    }
}

TEST_F(FitHandRectangleTest, SegmentsBelowTheTopAreRemovedFromTheBaseUp) {
    // One finger: top 400 (its end), limit 400 + U; segment middles at 200,
    // 400 and 600.
    struct Case {
        double unit;
        int kept;
    };
    for (const Case& c : {Case{250, 3}, Case{150, 2}, Case{0, 2}, Case{-250, 0}}) {
        SCOPED_TRACE(c.unit);
        resetHands(1000);
        context().phalanxUnit = c.unit;
        const FingerRecord& finger = addFingerWithCreases(300, 400, {100, 300, 500, 700});
        fitHandRectangle(input(), context());
        EXPECT_EQ(finger.segmentCount, c.kept);
    }
}

TEST_F(FitHandRectangleTest, WithFourFingersTheLittleFingerKeepsMoreOfItself) {
    // Top 700; limits 750 for the middle finger and its neighbours, 850
    // for the little finger. Last segment middles: 760, 670, 600, 840.
    context().rightHand = 1;
    const std::vector<Creases> creases = {{100, 300, 700, 820},
                                          {100, 300, 600, 740},
                                          {100, 300, 500, 700},
                                          {300, 500, 800, 880}};
    for (int f = 0; f < 4; ++f) {
        addFingerWithCreases(200 + 100 * f, 950, creases[f]);
    }
    fitHandRectangle(input(), context());
    EXPECT_EQ(context().handAxis.y1, 700);
    const int kept[] = {2, 3, 3, 3};
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(context().fingers[f]->segmentCount, kept[f]) << f;
    }
}

// The top end follows the mean finger base within 0.1 to 0.3 hw of the
// axis on the thumb side: [540, 620] for a right hand, [380, 460] for a
// left one.
TEST_F(FitHandRectangleTest, TheLeanOfThreeOrFourFingersIsClamped) {
    struct Case {
        int rightHand;
        double meanBaseX;
        double cx;
    };
    const Case cases[] = {
        {1, 1000, 620}, {1, 0, 540}, {1, 580, 580}, {1, 540, 540},
        {0, 1000, 460}, {0, 0, 380}, {0, 420, 420}, {0, 380, 380},
    };
    for (int fingers : {3, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << fingers << " " << c.rightHand << " "
                                            << c.meanBaseX);
            resetHands(1000);
            context().rightHand = c.rightHand;
            for (int f = 0; f < fingers; ++f) {
                addFingerWithCreases(200 + 100 * f, 600, {100, 300, 500, 700});
            }
            context().meanFingerLine.x2 = c.meanBaseX;
            fitHandRectangle(input(), context());
            EXPECT_EQ(context().handAxis.x1, c.cx);
            EXPECT_EQ(context().handAxis.x2, 1000 - c.cx);
        }
    }
}

TEST_F(FitHandRectangleTest, AZeroLengthAxisIsAVerticalLineThroughItsPoint) {
    // A first axis of no height and no width: top and bottom coincide and
    // the top end does not lean.
    releaseResults(context());
    context().fingerCount = 0;
    buildLineSegment(500, 1000, 500, 1000, 0, context().handAxis);
    addFingerWithCreases(300, 1500, {100, 300, 500, 1600});
    fitHandRectangle(input(), context());

    const LineSegment& axis = context().handAxis;
    EXPECT_EQ(axis.length, 0);
    EXPECT_EQ(axis.a, 1);
    EXPECT_EQ(axis.b, 0);
    EXPECT_EQ(axis.c, -500);
    expectFiniteBox(context().handBox);
    EXPECT_EQ(context().handBox.corners[0].x, 500);
    EXPECT_EQ(context().handBox.corners[3].y, 1000);
}

}  // namespace
}  // namespace talvik::test
