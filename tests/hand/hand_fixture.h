// A segmentation context with hand-built candidates and fingers, for the
// hand-analysis stage tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

#include "hand/finger_record.h"
#include "pipeline/segmentation_context.h"

namespace talvik::test {

struct ContextDeleter {
    void operator()(SegmentationContext* context) const { destroyContext(context); }
};
using ContextPtr = std::unique_ptr<SegmentationContext, ContextDeleter>;

class HandStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_.reset(createContext());
        ASSERT_NE(context_, nullptr);
        setImageSize(1000, 2000);
    }

    SegmentationContext& context() { return *context_; }
    // The stages' view of the context's image size and candidates.
    HandInput input() { return handInputOf(context()); }

    // What the driver sets before the hand analysis runs.
    void setImageSize(int width, int height) {
        SegmentationContext& c = context();
        c.imageWidth = width;
        c.imageHeight = height;
        c.halfImageHeight = height >> 1;
        c.halfImageWidth = width >> 1;
        c.fingerBaseLevel = height;
        c.fingerHalfWidth = 0;
        c.fingerSpacing = 0;
        c.phalanxUnit = 0;
        c.candidateCount = 0;
        c.rightHand = 0;
    }

    // A candidate from (x1, y1) to (x2, y2); its extent defaults to the
    // band of half-width hw about the midpoint.
    TrackRecord& addCandidate(double x1, double y1, double x2, double y2,
                              double hw, int slot = 0) {
        SegmentationContext& c = context();
        TrackRecord& track = c.candidates[c.candidateCount];
        ++c.candidateCount;
        resetTrackRecord(track);
        buildLineSegment(x1, y1, x2, y2, hw, track.segment);
        track.segment.leftX = track.segment.midX - hw;
        track.segment.rightX = track.segment.midX + hw;
        track.fingerSlot = slot;
        return track;
    }

    // A candidate in the band test of the hand axis: vertical at midX with
    // the given horizontal extent.
    TrackRecord& addBandCandidate(double midX, double y1, double y2,
                                  double leftX, double rightX, double hw) {
        TrackRecord& track = addCandidate(midX, y1, midX, y2, hw);
        track.segment.leftX = leftX;
        track.segment.rightX = rightX;
        return track;
    }

    // A selected finger appended to the context's list.
    FingerRecord& addFinger(double x1, double y1, double x2, double y2,
                            double hw, std::initializer_list<double> pointYs = {}) {
        auto track = std::make_unique<TrackRecord>();
        resetTrackRecord(*track);
        buildLineSegment(x1, y1, x2, y2, hw, track->segment);
        for (double y : pointYs) {
            track->points[track->pointCount] = {x1, y};
            ++track->pointCount;
        }
        SegmentationContext& c = context();
        FingerRecord* finger = createFingerRecord(*track);
        c.fingers[c.fingerCount] = finger;
        ++c.fingerCount;
        return *finger;
    }

    void setHandAxis(double x, double y1, double y2, double hw) {
        buildLineSegment(x, y1, x, y2, hw, context().handAxis);
    }

private:
    ContextPtr context_;
};

// Appends the three segments from tip to base through the four heights,
// along the finger's own line, as the crease fitting leaves them.
inline void addPhalanges(FingerRecord& finger, std::initializer_list<double> ys) {
    const double* y = ys.begin();
    const LineSegment& line = finger.track.segment;
    for (int i = 1; i <= 3; ++i) {
        auto* segment = new PhalanxSegment{};
        segment->finger = &finger;
        segment->index = i - 1;
        buildLineSegment(line.x1, y[i - 1], line.x1, y[i], line.halfWidth,
                         segment->segment);
        finger.segments[finger.segmentCount] = segment;
        ++finger.segmentCount;
    }
}

inline double distance(const BoxPoint& p, const BoxPoint& q) {
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
}

inline void expectFiniteBox(const OrientedBox& box) {
    for (const BoxPoint& corner : box.corners) {
        EXPECT_TRUE(std::isfinite(corner.x));
        EXPECT_TRUE(std::isfinite(corner.y));
    }
}

}  // namespace talvik::test
