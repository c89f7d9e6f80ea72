// Placeholder until the stage is built.
#include "hand/estimate_hand_axis.h"

namespace talvik {
void estimateHandAxis(SegmentationContext&) {}

}  // namespace talvik
