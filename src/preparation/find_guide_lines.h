// The finger and gap line finder on the upper half of the working raster.
#pragma once

#include <cstdint>

#include "core/detection_workspace.h"
#include "core/line_segment.h"

namespace talvik {

// Finger mode (requested 4, boundingLines null): dark lines on the inverted
// raster. Gap mode: one bright line between each pair of neighbouring
// bounding lines. Writes lines in raster units sorted by x2 and tracks in
// input pixels; stores and returns the number found. The search uses the
// workspace's preparation scratch for a padded copy of the upper rows.
int findGuideLines(DetectionWorkspace& workspace, TrackRecord* tracks,
                   LineSegment* lines, const LineSegment* boundingLines,
                   int32_t* countOut, int requested);

// The same search scoring one line after the other and clearing a band line
// by line: the reference of findGuideLines, which scores the lines of one
// slant together through the workspace's kernels and clears a band run by
// run. Both give the same lines, tracks and scoring raster.
int findGuideLinesReference(DetectionWorkspace& workspace, TrackRecord* tracks,
                            LineSegment* lines, const LineSegment* boundingLines,
                            int32_t* countOut, int requested);

// Weighted mean brightness of byteRaster along the digital line from
// (pivot, 125) toward (top, 0), walked for a fixed true length.
double scoreLine(int top, int pivot, const DetectionWorkspace& workspace,
                 int floorValue);

// Sets the pixels of the digital line from (top, 0) to (pivot, 125) to 0.
void clearLine(int pivot, int top, DetectionWorkspace& workspace);

}  // namespace talvik
