// Placeholder until the stage is built.
#include "geometry/cut_rotated_rectangle.h"

namespace talvik {

bool cutRotatedRectangle(uint8_t*, int, const uint8_t*, int, int, int, int, int, int, int, int, int) { return false; }
int rectangleOutputSize(CornerPoint, CornerPoint, CornerPoint, CornerPoint, int*, int*) { return kBadRectangle; }
int extractRectangle(const uint8_t*, int, int, uint8_t**, int*, int*, CornerPoint, CornerPoint, CornerPoint, CornerPoint) { return kBadRectangle; }

}  // namespace talvik
