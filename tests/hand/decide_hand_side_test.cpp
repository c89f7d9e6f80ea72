#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hand/decide_hand_side.h"
#include "hand_fixture.h"

namespace talvik::test {
namespace {

// The hand axis runs at x = 0, so a finger's x2 is its offset from it.
class DecideHandSideTest : public HandStageTest {
protected:
    void SetUp() override {
        HandStageTest::SetUp();
        setHandAxis(0, 1000, 1900, 400);
    }

    // A vertical finger from y1 to y2 at base x.
    void addUprightFinger(double x, double y1, double y2) {
        addFinger(x, y1, x, y2, 10);
    }

    std::vector<int> codes() {
        std::vector<int> result;
        for (int f = 0; f < context().fingerCount; ++f) {
            result.push_back(context().fingers[f]->fingerCode);
        }
        return result;
    }
};

// Fingers at x2 = s, 0, 0 with fingerHalfWidth 10. The outer rule would
// let the last finger (x2 0) decide: a left hand.
TEST_F(DecideHandSideTest, ABaseSumOfExactlyElevenTenthsOfTheHalfWidthIsDecisive) {
    context().fingerHalfWidth = 10;
    const double limit = 1.1 * 10.0;
    struct Case {
        double s;
        int rightHand;
    };
    for (const Case& c : {Case{limit, 1}, Case{std::nextafter(limit, 0.0), 0},
                          Case{-limit, 0}}) {
        SCOPED_TRACE(c.s);
        releaseResults(context());
        context().fingerCount = 0;
        addUprightFinger(c.s, 100, 500);
        addUprightFinger(0, 100, 500);
        addUprightFinger(0, 100, 500);
        decideHandSide(input(), context());
        EXPECT_EQ(context().rightHand, c.rightHand);
    }
}

// v = length - y1: the outer finger with the smaller v is the little
// finger, and its side of the axis decides. The first finger lies right of
// the axis, the last left of it.
TEST_F(DecideHandSideTest, TheLittleFingerDecidesWhenTheBaseSumIsNotDecisiveAndTiesGoToTheLast) {
    context().fingerHalfWidth = 100;
    struct Case {
        const char* what;
        double firstTop;
        double lastTop;
        int rightHand;
    };
    const Case cases[] = {
        {"last finger longer: first decides", 300, 100, 1},
        {"equal v: last decides", 200, 200, 0},
        {"first finger longer: last decides", 100, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        releaseResults(context());
        context().fingerCount = 0;
        addUprightFinger(20, c.firstTop, 600);
        addUprightFinger(0, 100, 600);
        addUprightFinger(0, 100, 600);
        addUprightFinger(-30, c.lastTop, 600);
        decideHandSide(input(), context());
        EXPECT_EQ(context().rightHand, c.rightHand);
    }
}

TEST_F(DecideHandSideTest, FingersAreNumberedFromTheLeftOfTheImage) {
    struct Case {
        const char* what;
        std::vector<double> xs;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"four of a right hand", {100, 200, 300, 400}, {2, 3, 4, 5}},
        {"four of a left hand", {-400, -300, -200, -100}, {10, 9, 8, 7}},
        {"three of a right hand", {100, 200, 300}, {2, 3, 4}},
        {"three of a left hand", {-300, -200, -100}, {10, 9, 8}},
        {"base sum exactly 0", {-100, 0, 100}, {10, 9, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        releaseResults(context());
        context().fingerCount = 0;
        for (double x : c.xs) {
            addUprightFinger(x, 100, 600);
        }
        decideHandSide(input(), context());
        EXPECT_EQ(codes(), c.codes);
    }
}

// With fewer than three fingers the palm decides: a right hand when the
// width-weighted centre of the lower-half candidates lies right of their
// length-weighted centre.
TEST_F(DecideHandSideTest, WithFewFingersThePalmCandidatesDecide) {
    struct Band {
        double x;
        double y1;
        double y2;
        double hw;
    };
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int fingers;
        int rightHand;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"wider on the right", {{300, 1200, 1600, 10}, {700, 1200, 1600, 30}}, 2, 1, {2, 3}},
        {"wider on the left", {{300, 1200, 1600, 30}, {700, 1200, 1600, 10}}, 2, 0, {10, 9}},
        {"equal widths", {{300, 1200, 1600, 20}, {700, 1200, 1600, 20}}, 1, 0, {10}},
        // midY exactly H2 is not in the lower half.
        {"upper half only", {{300, 800, 1200, 10}, {700, 500, 900, 30}}, 0, 0, {}},
        {"no width", {{300, 1200, 1600, 0}, {700, 1200, 1600, 0}}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        releaseResults(context());
        context().fingerCount = 0;
        setImageSize(1000, 2000);
        context().rightHand = 1;
        for (const Band& band : c.bands) {
            addCandidate(band.x, band.y1, band.x, band.y2, band.hw);
        }
        for (int f = 0; f < c.fingers; ++f) {
            addUprightFinger(100 + 200 * f, 100, 600);
        }
        decideHandSide(input(), context());
        EXPECT_EQ(context().rightHand, c.rightHand);
        EXPECT_EQ(codes(), c.codes);
    }
}

TEST_F(DecideHandSideTest, CandidatesTakenAsFingersAddNothingToThePalm) {
    // Two equal bands put both centres at 400: a left hand. The wide band at
    // 700 would make it a right hand, but it was taken as a finger.
    addCandidate(300, 1200, 300, 1600, 10);
    addCandidate(700, 1200, 700, 1600, 30).segment.length = 0;
    addCandidate(500, 1200, 500, 1600, 10);
    context().rightHand = 1;
    decideHandSide(input(), context());
    EXPECT_EQ(context().rightHand, 0);
}

}  // namespace
}  // namespace talvik::test
