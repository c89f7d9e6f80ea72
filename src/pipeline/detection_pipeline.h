// The detection pipeline: from the work raster to the finger candidates.
#pragma once

#include <cstdint>

#include "core/detection_workspace.h"
#include "core/line_segment.h"

namespace talvik {

// Loads the work raster, prepares it, finds the finger and gap lines, traces
// the hand and leaves the final candidate list.
void detectFingerCandidates(DetectionWorkspace& workspace,
                            const uint8_t* workRaster, int rowLength, int rows,
                            TrackRecord* candidates, int32_t* candidateCount,
                            TrackRecord* fingerGuides, int32_t* fingerGuideCount,
                            TrackRecord* gapGuides, int32_t* gapGuideCount,
                            int width, int height);

// Input size and the scale values between raster and input pixels.
void setInputGeometry(DetectionWorkspace& workspace, int width, int height);

// Copies the top-left 250 x 1000 block of an 8-bit raster into intRaster;
// cells beyond a smaller source keep their values.
void loadIntRaster(const uint8_t* source, int sourceWidth, int rows,
                   int32_t* intRaster);

}  // namespace talvik
