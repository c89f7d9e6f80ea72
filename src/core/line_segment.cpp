/*
 * Builds segments with their derived values and keeps point tracks in step with them.
 * buildLineSegment orders the endpoints by y before deriving anything, and refitTrack relies on
 * that order for the range of points it keeps.
 */
#include "core/line_segment.h"

#include <cmath>

namespace talvik {

void resetLineSegment(LineSegment& segment) {
    segment.x1 = 0;
    segment.y1 = 0;
    segment.x2 = 0;
    segment.y2 = 0;
    segment.midX = 0;
    segment.midY = 0;
    segment.dx = 0;
    segment.dy = 0;
    segment.a = 1;
    segment.b = 0;
    segment.c = 0;
    segment.length = 0;
    segment.halfWidth = 0;
}

void resetTrackRecord(TrackRecord& track) {
    resetLineSegment(track.segment);
    // The stored points are not cleared; the count alone says which are valid.
    track.pointCount = 0;
    track.fingerSlot = 0;
}

void buildLineSegment(double x1, double y1, double x2, double y2,
                      double halfWidth, LineSegment& out) {
    // For equal y the point given second comes first.
    if (y2 > y1) {
        out.x1 = x1;
        out.y1 = y1;
        out.x2 = x2;
        out.y2 = y2;
    } else {
        out.x1 = x2;
        out.y1 = y2;
        out.x2 = x1;
        out.y2 = y1;
    }
    out.midX = (out.x1 + out.x2) * 0.5;
    out.midY = (out.y1 + out.y2) * 0.5;
    out.dx = out.x2 - out.x1;
    out.dy = out.y2 - out.y1;
    out.length = std::sqrt(out.dy * out.dy + out.dx * out.dx);
    out.halfWidth = halfWidth;
    // A zero length gives the IEEE quotients (infinite k, NaN normal form);
    // later stages discard such segments by their length.
    const double k = -1 / out.length;
    // For (3, 0) to (3, 10) k is -0.1, so a = 1, b = 0 and c = -3: the distance is x - 3, positive
    // to the right.
    out.a = -(out.dy * k);
    out.b = out.dx * k;
    out.c = k * (out.y2 * out.x1 - out.y1 * out.x2);
}

void refitTrack(double x1, double y1, double x2, double y2, double halfWidth,
                TrackRecord& track) {
    buildLineSegment(x1, y1, x2, y2, halfWidth, track.segment);
    const double top = track.segment.y1;
    const double bottom = track.segment.y2;
    int kept = 0;
    // Compacts in place: kept never passes j, so no unread point is overwritten. Points exactly on
    // either end stay.
    for (int j = 0; j < track.pointCount; ++j) {
        const double y = track.points[j].y;
        if (top <= y && y <= bottom) {
            if (kept != j) {
                track.points[kept] = track.points[j];
            }
            ++kept;
        }
    }
    track.pointCount = kept;
}

}  // namespace talvik
