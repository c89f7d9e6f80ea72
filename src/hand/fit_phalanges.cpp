#include "hand/fit_phalanges.h"

#include <cmath>

#include "hand/finger_length_model.h"
#include "hand/oriented_box.h"

namespace talvik {
namespace {

constexpr int kCreaseCount = 3;

double lineXAt(const LineSegment& s, double y) {
    if (s.a == 0) {
        return s.midX;
    }
    return -(s.b * y + s.c) / s.a;
}

// The y of the point nearest to height y; ties keep the earlier point.
double nearestPointY(const TrackRecord& track, int points, double y) {
    double bestY = track.points[0].y;
    double bestDistance = std::fabs(bestY - y);
    for (int j = 1; j < points; ++j) {
        const double distance = std::fabs(track.points[j].y - y);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestY = track.points[j].y;
        }
    }
    return bestY;
}

}  // namespace

void fitPhalanges(FingerRecord& finger, const FingerLengthModel& model) {
    TrackRecord& track = finger.track;
    const LineSegment line = track.segment;
    const double* gaps = model.phalanxGapWeights;

    // The vertical extent of one unit of expected length along this line.
    const double K = (line.y2 - line.y1) * finger.expectedLength / line.length;
    double P[kCreaseCount + 1];
    P[0] = line.y1;
    for (int c = 1; c <= kCreaseCount; ++c) {
        P[c] = P[c - 1] + K * gaps[c - 1];
    }

    const int points = track.pointCount < kTrackPointCapacity
                           ? track.pointCount
                           : kTrackPointCapacity;
    if (points >= 1) {
        double Q[kCreaseCount + 1];
        Q[0] = line.y1;
        for (int c = 1; c <= kCreaseCount; ++c) {
            Q[c] = nearestPointY(track, points, P[c]);
        }
        // Observations are taken while their spacing agrees with the model;
        // from the first that disagrees on, the model continues from the
        // last accepted crease.
        int rejected = kCreaseCount + 1;
        for (int c = 1; c <= kCreaseCount; ++c) {
            const double dQ = Q[c] - Q[c - 1];
            const double dP = P[c] - P[c - 1];
            if (dQ < 0.6 * dP || dQ > 1.3 * dP) {
                rejected = c;
                break;
            }
        }
        for (int c = 1; c <= kCreaseCount; ++c) {
            P[c] = c < rejected ? Q[c] : P[c - 1] + K * gaps[c - 1];
        }
    }

    track.pointCount = kCreaseCount + 1;
    for (int c = 0; c <= kCreaseCount; ++c) {
        track.points[c] = {lineXAt(line, P[c]), P[c]};
    }

    for (int i = 1; i <= kCreaseCount; ++i) {
        if (finger.segmentCount >= finger.segmentCapacity ||
            finger.segmentCount >= kPhalanxSegmentCapacity) {
            break;
        }
        // The base segment is wider: the finger broadens into the palm.
        const double halfWidth =
            i == kCreaseCount ? 1.1 * line.halfWidth : line.halfWidth;
        PhalanxSegment* segment = createPhalanxSegment(finger);
        segment->index = i - 1;
        buildLineSegment(track.points[i - 1].x, track.points[i - 1].y,
                         track.points[i].x, track.points[i].y, halfWidth,
                         segment->segment);
        boxAboutSegment(segment->segment, segment->box);
        finger.segments[finger.segmentCount] = segment;
        ++finger.segmentCount;
    }
}

}  // namespace talvik
