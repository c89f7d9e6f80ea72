// Placeholder until the stage is built.
#include "hand/fit_hand_rectangle.h"

namespace talvik {
void fitHandRectangle(SegmentationContext&) {}

}  // namespace talvik
