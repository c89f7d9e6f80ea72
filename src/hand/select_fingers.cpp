// Placeholder until the stage is built.
#include "hand/select_fingers.h"

namespace talvik {
void selectFingers(SegmentationContext&) {}

}  // namespace talvik
