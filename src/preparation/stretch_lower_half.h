#pragma once

#include "core/detection_workspace.h"

namespace talvik {

// Maps a bright sub-range of rows 125..249 of intRaster onto 0..255, through
// the workspace's kernels: sums and counts of the lower half, then a table
// of the 256 stretched bytes for the cells that hold a byte.
void stretchLowerHalf(DetectionWorkspace& workspace);

// The same stretch computed cell by cell in double precision: the
// reference of stretchLowerHalf.
void stretchLowerHalfReference(DetectionWorkspace& workspace);

}  // namespace talvik
