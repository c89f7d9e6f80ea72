#pragma once

#include <cstdint>

#include "core/detection_workspace.h"

namespace talvik {

// Dark runs shorter than 20 pixels in a row, then shorter than 5 rows in a
// column, become bright. Both stages read rows through the workspace's
// kernels.
void removeShortDarkRuns(DetectionWorkspace& workspace);

// Marks with 2 the bright pixels next to each row edge that are darker than
// the local mean across the edge.
void refineRowEdges(DetectionWorkspace& workspace);

// The same two stages pixel by pixel: the references of
// removeShortDarkRuns (which cleans on bit masks) and refineRowEdges (which
// finds a row's runs from its byte changes).
void removeShortDarkRunsReference(DetectionWorkspace& workspace);
void refineRowEdgesReference(DetectionWorkspace& workspace);

// The reference kernel, the SSE2 kernel, which AVX2 keeps, and the AVX-512 one
// (TracingKernels::rowChangeBits).
void rowChangeBitsReference(const uint8_t* rows, int count, uint64_t* words);
void rowChangeBitsSse2(const uint8_t* rows, int count, uint64_t* words);
void rowChangeBitsAvx512(const uint8_t* rows, int count, uint64_t* words);

}  // namespace talvik
