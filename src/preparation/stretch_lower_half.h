#pragma once

#include "core/detection_workspace.h"
#include "core/simd_level.h"

namespace talvik {

// Maps a bright sub-range of rows 125..249 of intRaster onto 0..255.
void stretchLowerHalf(DetectionWorkspace& workspace);

// The same stretch computed cell by cell: the plain reference of
// stretchLowerHalf, with the same result.
void stretchLowerHalfPlain(DetectionWorkspace& workspace);

// The same stretch through the given instruction level (Plain is the plain
// reference).
void stretchLowerHalfWith(SimdLevel level, DetectionWorkspace& workspace);

}  // namespace talvik
