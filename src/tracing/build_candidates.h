#pragma once

#include <cstdint>

#include "core/detection_workspace.h"
#include "core/line_segment.h"

namespace talvik {

// Turns the runs of the last trace into candidates appended to the list;
// candidates beyond the list's capacity are dropped.
void buildCandidates(DetectionWorkspace& workspace, TrackRecord* candidates,
                     int32_t* candidateCount);

// buildCandidates for counts that are zero outside rows firstRow to lastRow:
// the same candidates, reading only those rows.
void buildCandidatesInRows(DetectionWorkspace& workspace, TrackRecord* candidates,
                           int32_t* candidateCount, int firstRow, int lastRow);

// The rows where the traced piece is locally narrowest, as the candidate's
// points (only y is written).
void findWidthMinima(const DetectionWorkspace& workspace, TrackRecord& candidate,
                     int k, int start, int end);

}  // namespace talvik
