// Assignment of candidates to finger lines, the filter and the merge.
#pragma once

#include <cstdint>

#include "core/detection_workspace.h"
#include "core/line_segment.h"

namespace talvik {

// Call this first: the two functions below read the slots it writes.
void assignFingerSlots(int32_t* candidateCount, TrackRecord* candidates,
                       const DetectionWorkspace& workspace,
                       const TrackRecord* fingerGuides,
                       const TrackRecord* gapGuides);

// Shrinks the list in place and keeps its order.
void filterCandidates(TrackRecord* candidates,
                      const DetectionWorkspace& workspace,
                      int32_t* candidateCount);

// Joins only pieces that share a nonzero slot; the absorbed ones leave the list.
void mergeCandidates(const DetectionWorkspace& workspace,
                     TrackRecord* candidates, int32_t* candidateCount);

}  // namespace talvik
