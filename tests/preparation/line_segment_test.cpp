/*
 * Checks how a segment is built from two endpoints and a half width, how it is reset, and how a
 * track is refitted to a new segment. The build puts the endpoint with the smaller y first and
 * derives the rest from that order: differences, midpoint, length, and a unit normal (a, b) with
 * offset c, so that a * x + b * y + c is a signed distance from the line. Refitting relies on the
 * same order, since the y range of the rebuilt segment decides which points stay. Segments start
 * with sentinel extents, so a stray write to them shows.
 */
#include "core/line_segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace talvik {
namespace {

constexpr double kSentinel = -77.5;

LineSegment withExtents() {
    LineSegment segment{};
    // Opposite signs make a swap of the two extents show, not just an overwrite.
    segment.leftX = kSentinel;
    segment.rightX = -kSentinel;
    return segment;
}

TEST(BuildLineSegment, LowerPointGivenFirstIsReordered) {
    LineSegment s = withExtents();
    buildLineSegment(5, 10, 1, 2, 3.5, s);
    EXPECT_EQ(s.x1, 1);
    EXPECT_EQ(s.y1, 2);
    EXPECT_EQ(s.x2, 5);
    EXPECT_EQ(s.y2, 10);
    EXPECT_EQ(s.midX, 3);
    EXPECT_EQ(s.midY, 6);
    EXPECT_EQ(s.dx, 4);
    EXPECT_EQ(s.dy, 8);
    EXPECT_EQ(s.length, std::sqrt(80.0));
    EXPECT_EQ(s.halfWidth, 3.5);
    // Both points lie on y = 2x, which passes through the origin, so the offset vanishes.
    EXPECT_EQ(s.c, 0);
    EXPECT_NEAR(s.a * s.a + s.b * s.b, 1, 1e-15);
    EXPECT_GE(s.a, 0);
    // Both endpoints lie on the line.
    EXPECT_NEAR(s.a * 1 + s.b * 2 + s.c, 0, 1e-12);
    EXPECT_NEAR(s.a * 5 + s.b * 10 + s.c, 0, 1e-12);
}

TEST(BuildLineSegment, EqualYPutsTheSecondPointFirst) {
    LineSegment s = withExtents();
    buildLineSegment(0, 3, 4, 3, 0, s);
    EXPECT_EQ(s.x1, 4);
    EXPECT_EQ(s.x2, 0);
    // The tie goes to the second point, so dx = 0 - 4 = -4 and b = -dx / length = 4 / 4 = 1. The
    // other order would flip the signs of b and c.
    EXPECT_EQ(s.dx, -4);
    EXPECT_EQ(s.dy, 0);
    EXPECT_EQ(s.a, 0);
    EXPECT_EQ(s.b, 1);
    EXPECT_EQ(s.c, -3);
    // The line y = 3.
    EXPECT_EQ(s.a * 17 + s.b * 3 + s.c, 0);
}

TEST(BuildLineSegment, VerticalSegmentDistanceIsXOffset) {
    LineSegment s = withExtents();
    buildLineSegment(2, 0, 2, 10, 0, s);
    EXPECT_EQ(s.a, 1);
    EXPECT_EQ(s.b, 0);  // -0 compares equal
    EXPECT_EQ(s.c, -2);
    for (double x : {-3.0, 2.0, 7.25}) {
        EXPECT_EQ(s.a * x + s.b * 4 + s.c, x - 2);
    }
}

TEST(BuildLineSegment, NormalPointsTheSameWayForEitherSlant) {
    // Whatever the direction of dx, a stays >= 0 because dy >= 0.
    LineSegment rising = withExtents();
    LineSegment falling = withExtents();
    buildLineSegment(0, 0, 3, 4, 0, rising);
    buildLineSegment(3, 0, 0, 4, 0, falling);
    EXPECT_DOUBLE_EQ(rising.a, 0.8);
    EXPECT_DOUBLE_EQ(rising.b, -0.6);
    EXPECT_DOUBLE_EQ(falling.a, 0.8);
    EXPECT_DOUBLE_EQ(falling.b, 0.6);
    EXPECT_EQ(rising.length, 5);
}

TEST(BuildLineSegment, ZeroLengthGivesNotANumberWithoutTrapping) {
    LineSegment s = withExtents();
    // With length 0 the normal is 0 / 0, which is NaN, and c inherits it. Members that need no
    // division keep their proper values.
    buildLineSegment(6, 6, 6, 6, 1, s);
    EXPECT_EQ(s.length, 0);
    EXPECT_TRUE(std::isnan(s.a));
    EXPECT_TRUE(std::isnan(s.b));
    EXPECT_TRUE(std::isnan(s.c));
    EXPECT_EQ(s.x1, 6);
    EXPECT_EQ(s.halfWidth, 1);
}

TEST(BuildLineSegment, ExtentsAreNeverWritten) {
    LineSegment s = withExtents();
    buildLineSegment(1, 2, 3, 4, 0, s);
    EXPECT_EQ(s.leftX, kSentinel);
    EXPECT_EQ(s.rightX, -kSentinel);
}

TEST(ResetLineSegment, OnlyTheNormalIsNonZero) {
    LineSegment s = withExtents();
    buildLineSegment(1, 2, 3, 4, 5, s);
    resetLineSegment(s);
    const double members[] = {s.x1, s.y1, s.x2, s.y2, s.midX, s.midY, s.dx,
                              s.dy, s.b, s.c, s.length, s.halfWidth};
    for (double m : members) {
        EXPECT_EQ(m, 0);
    }
    // (1, 0) still has length 1, so the normal stays a unit vector after a reset.
    EXPECT_EQ(s.a, 1);
    EXPECT_EQ(s.leftX, kSentinel);
}

class RefitTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        track = std::make_unique<TrackRecord>();
        track->segment = withExtents();
    }
    void addPoint(double x, double y) {
        // Capacity is not checked here, so a test must not add more points than the array holds.
        track->points[track->pointCount++] = TrackPoint{x, y};
    }
    std::unique_ptr<TrackRecord> track;
};

TEST_F(RefitTrackTest, KeepsPointsInsideTheNewRangeInOrder) {
    addPoint(10, 1);
    addPoint(11, 5);
    addPoint(12, 9);
    addPoint(13, 12);
    // Given bottom point first: the range is still y 5 to 12.
    refitTrack(0, 12, 100, 5, 2, *track);
    EXPECT_EQ(track->segment.y1, 5);
    EXPECT_EQ(track->segment.y2, 12);
    EXPECT_EQ(track->segment.halfWidth, 2);
    // Only y = 1 is dropped: 5 and 12 sit on the limits, which are inclusive, and the survivors
    // move down one place.
    ASSERT_EQ(track->pointCount, 3);
    EXPECT_EQ(track->points[0].x, 11);
    EXPECT_EQ(track->points[0].y, 5);
    EXPECT_EQ(track->points[1].x, 12);
    EXPECT_EQ(track->points[1].y, 9);
    EXPECT_EQ(track->points[2].x, 13);
    EXPECT_EQ(track->points[2].y, 12);
    EXPECT_EQ(track->segment.leftX, kSentinel);
    EXPECT_EQ(track->segment.rightX, -kSentinel);
}

TEST_F(RefitTrackTest, XIsNotTestedAndDroppedPointsInterleave) {
    addPoint(-1000, 6);
    addPoint(0, 4);
    addPoint(1000, 7);
    addPoint(5, 13);
    addPoint(6, 8);
    // The range is y 5 to 12, so 6, 7 and 8 stay while 4 and 13 go, and the kept points must close
    // up over two separate gaps.
    refitTrack(0, 5, 1, 12, 0, *track);
    ASSERT_EQ(track->pointCount, 3);
    EXPECT_EQ(track->points[0].x, -1000);
    EXPECT_EQ(track->points[1].x, 1000);
    EXPECT_EQ(track->points[2].x, 6);
}

TEST_F(RefitTrackTest, EmptyTrackOnlyGetsItsSegmentRebuilt) {
    refitTrack(1, 2, 5, 10, 0, *track);
    EXPECT_EQ(track->pointCount, 0);
    EXPECT_EQ(track->segment.x1, 1);
    EXPECT_EQ(track->segment.dy, 8);
    EXPECT_EQ(track->segment.length, std::sqrt(80.0));
}

TEST_F(RefitTrackTest, FingerSlotIsKept) {
    track->fingerSlot = 3;
    addPoint(0, 0);
    refitTrack(0, 1, 0, 2, 0, *track);
    EXPECT_EQ(track->pointCount, 0);
    EXPECT_EQ(track->fingerSlot, 3);
}

}  // namespace
}  // namespace talvik
