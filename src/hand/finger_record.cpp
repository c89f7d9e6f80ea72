/*
 * Allocates and frees fingers and their phalanx segments. Both create functions ask
 * allocationFails first and throw before anything is allocated. A segment list is released from
 * its end, with segmentCount marking how many entries are live.
 */
#include "hand/finger_record.h"

#include <new>

namespace talvik {

FingerRecord* createFingerRecord(const TrackRecord& candidate) {
    if (allocationFails(AllocationSite::FingerRecord)) {
        throw std::bad_alloc();
    }
    // Plain new leaves the number fields unset, so a number field added to the record needs its
    // own assignment here.
    FingerRecord* finger = new FingerRecord;
    finger->segmentCount = 0;
    finger->segmentCapacity = kPhalanxSegmentCapacity;
    finger->fingerCode = -1;
    finger->track = candidate;
    for (PhalanxSegment*& segment : finger->segments) {
        segment = nullptr;
    }
    finger->expectedLength = 0;
    boxAboutSegment(finger->track.segment, finger->box);
    return finger;
}

PhalanxSegment* createPhalanxSegment(FingerRecord& finger) {
    if (allocationFails(AllocationSite::PhalanxSegment)) {
        throw std::bad_alloc();
    }
    PhalanxSegment* segment = new PhalanxSegment{};
    segment->finger = &finger;
    return segment;
}

void destroyLastPhalanxSegment(FingerRecord& finger) {
    if (finger.segmentCount <= 0) {
        return;
    }
    // Lowered first so that it indexes the last entry: from 3 it frees segments[2].
    --finger.segmentCount;
    delete finger.segments[finger.segmentCount];
    finger.segments[finger.segmentCount] = nullptr;
}

void destroyFingerRecord(FingerRecord* finger) {
    if (finger == nullptr) {
        return;
    }
    while (finger->segmentCount > 0) {
        destroyLastPhalanxSegment(*finger);
    }
    delete finger;
}

}  // namespace talvik
