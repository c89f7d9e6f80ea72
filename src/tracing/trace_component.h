#pragma once

#include <cstdint>

#include "core/detection_workspace.h"
#include "core/line_segment.h"

namespace talvik {

// Climbs from the dark seed pixel toward row 0 along one chain of dark runs,
// recording one run per row in runGrid / rowRunCounts; cuts the row at a fork.
void traceComponent(int x, int row, DetectionWorkspace& workspace);

// The candidate scan: rows 249 down to 1, columns left to right; every pixel
// still dark when reached seeds a trace followed by the candidate building.
// traceComponent and scanCandidates search bytes through the workspace's
// kernels.
void scanCandidates(DetectionWorkspace& workspace, TrackRecord* candidates,
                    int32_t* candidateCount);

// The same trace and scan byte by byte, with every trace clearing all the
// row counts: the references of traceComponent and scanCandidates.
void traceComponentReference(int x, int row, DetectionWorkspace& workspace);
void scanCandidatesReference(DetectionWorkspace& workspace, TrackRecord* candidates,
                             int32_t* candidateCount);

// The reference kernel and the SSE2 kernel, which AVX2 keeps
// (TracingKernels::findByte).
int findByteReference(const uint8_t* row, int x, int end, bool wantZero);
int findByteSse2(const uint8_t* row, int x, int end, bool wantZero);

}  // namespace talvik
