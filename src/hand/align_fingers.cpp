// Placeholder until the stage is built.
#include "hand/align_fingers.h"

namespace talvik {
void alignFingers(SegmentationContext&) {}

}  // namespace talvik
