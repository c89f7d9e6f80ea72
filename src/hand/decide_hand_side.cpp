// Placeholder until the stage is built.
#include "hand/decide_hand_side.h"

namespace talvik {
void decideHandSide(SegmentationContext&) {}

}  // namespace talvik
