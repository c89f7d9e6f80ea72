// Placeholder until the stage is built.
#include "geometry/scale_into_work_raster.h"

namespace talvik {

bool scaleIntoWorkRaster(const uint8_t*, int, int, uint8_t*, int, int) { return false; }
void resampleBilinear(const uint8_t*, int, int, int, uint8_t*, int, int) {}
double sampleBilinear(const uint8_t*, int, int, int, double, double) { return 0; }

}  // namespace talvik
