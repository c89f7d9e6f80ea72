#pragma once

#include "core/detection_workspace.h"
#include "core/simd_level.h"

namespace talvik {

// One separable [1 2 1] / 4 smoothing: rows from intRaster into byteRaster,
// then columns from byteRaster back into intRaster.
void smoothRaster(DetectionWorkspace& workspace);

// The same smoothing one cell after the other, without vector instructions:
// the plain reference of smoothRaster, with the same result.
void smoothRasterPlain(DetectionWorkspace& workspace);

// smoothRaster `times` times in a row, with the same result, in one sweep
// that keeps the rows between the applications in cache.
void smoothRasterRepeated(DetectionWorkspace& workspace, int times);

// The same through the given instruction level (a level this processor
// lacks falls back to the plain path); every level gives the same bytes.
void smoothRasterRepeatedWith(SimdLevel level, DetectionWorkspace& workspace, int times);

}  // namespace talvik
