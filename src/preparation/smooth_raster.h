#pragma once

#include "preparation/detection_workspace.h"

namespace talvik {

// One separable [1 2 1] / 4 smoothing: rows from intRaster into byteRaster,
// then columns from byteRaster back into intRaster.
void smoothRaster(DetectionWorkspace& workspace);

}  // namespace talvik
