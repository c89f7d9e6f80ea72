// Placeholder until the stage is built.
#include "preparation/smooth_raster.h"

namespace talvik {
void smoothRaster(DetectionWorkspace&) {}

}  // namespace talvik
