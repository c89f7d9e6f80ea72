// A selected finger and the three segments of it from tip to base. Both are
// heap records owned by the segmentation context and released before the
// next segmentation.
#pragma once

#include "hand/oriented_box.h"
#include "preparation/line_segment.h"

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

// The heap allocations of a segmentation, by where they happen.
enum class AllocationSite {
    Context,         // the context record itself
    WorkRaster,      // the driver's work raster
    FingerRecord,    // one selected finger
    PhalanxSegment,  // one segment of a finger
    CutOut,          // the output block of one call
};

#if defined(TALVIK_FAULT_INJECTION)
// Test builds only: allocation failures on demand. Counting restarts with
// every call to injectAllocationFailure; the allocation with the given index
// (0 the next one) at the given site fails, once; a negative index fails
// nothing. The state is per thread.
void injectAllocationFailure(AllocationSite site, int index);
// Allocations attempted at the site since the last injectAllocationFailure.
int allocationAttempts(AllocationSite site);
// Counts one attempt at the site; true when it is the one to fail.
bool allocationFails(AllocationSite site);
#else
// The release library has no hook: every allocation is left to the heap.
inline bool allocationFails(AllocationSite) { return false; }
#endif

}  // namespace talvik
