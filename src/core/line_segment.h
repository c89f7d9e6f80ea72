// Straight segments and point tracks: the records every detection and
// hand-analysis stage uses to describe finger lines, gap lines, candidates
// and fingers.
#pragma once

#include <cstdint>

namespace talvik {

// A segment between two endpoints with its derived quantities computed once.
// (x1, y1) is always the endpoint with the smaller y. (a, b) is the unit
// normal and a*x + b*y + c the signed distance of (x, y) from the line.
struct LineSegment {
    double x1;
    double y1;
    double x2;
    double y2;
    double midX;
    double midY;
    double dx;
    double dy;
    double a;
    double b;
    double c;
    double length;
    double halfWidth;
    double leftX;   // written only by the candidate building
    double rightX;  // written only by the candidate building
};

struct TrackPoint {
    double x;
    double y;
};

inline constexpr int kTrackPointCapacity = 1000;

// A segment with the points it stands for and the finger line it lies on.
// Plain value without owned memory: compaction copies it whole.
struct TrackRecord {
    LineSegment segment;
    int32_t pointCount;
    TrackPoint points[kTrackPointCapacity];
    int32_t fingerSlot;  // 0: no finger line; 1..4: finger line number
};

// Every member from x1 to halfWidth 0 except a = 1; leftX and rightX untouched.
void resetLineSegment(LineSegment& segment);
// Segment reset, no points, no finger slot.
void resetTrackRecord(TrackRecord& track);

void buildLineSegment(double x1, double y1, double x2, double y2,
                      double halfWidth, LineSegment& out);

// Rebuilds the track's segment and keeps only the points whose y lies within
// the new vertical range, in their order.
void refitTrack(double x1, double y1, double x2, double y2, double halfWidth,
                TrackRecord& track);

}  // namespace talvik
