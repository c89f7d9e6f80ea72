#pragma once

#include "preparation/detection_workspace.h"

namespace talvik {

// Maps a bright sub-range of rows 125..249 of intRaster onto 0..255.
void stretchLowerHalf(DetectionWorkspace& workspace);

}  // namespace talvik
