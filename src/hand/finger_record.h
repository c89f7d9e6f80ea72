// A selected finger and the three segments of it from tip to base. Both are
// heap records owned by the segmentation context and released before the
// next segmentation.
#pragma once

#include "core/allocation_failures.h"
#include "core/line_segment.h"
#include "hand/oriented_box.h"

namespace talvik {

struct PhalanxSegment;

inline constexpr int kPhalanxSegmentCapacity = 3;

struct FingerRecord {
    OrientedBox box;  // about the segment at selection time; never updated
    int segmentCount;
    int segmentCapacity;
    int fingerCode;  // finger position code, -1 until the hand side is known
    TrackRecord track;
    PhalanxSegment* segments[kPhalanxSegmentCapacity];
    double expectedLength;
};

struct PhalanxSegment {
    FingerRecord* finger;
    OrientedBox box;
    int index;  // 0 at the fingertip, 1 middle, 2 at the finger base
    LineSegment segment;
};

// A finger record holding a copy of the candidate, no segments, code -1.
// Throws std::bad_alloc when the heap has no room.
FingerRecord* createFingerRecord(const TrackRecord& candidate);
// A zeroed segment record for the finger (finger pointer set, not yet in its
// list). Throws std::bad_alloc when the heap has no room.
PhalanxSegment* createPhalanxSegment(FingerRecord& finger);
// Destroys the finger's segments, then the finger. Null is ignored.
void destroyFingerRecord(FingerRecord* finger);
// Destroys the last segment of the finger's list.
void destroyLastPhalanxSegment(FingerRecord& finger);

}  // namespace talvik
