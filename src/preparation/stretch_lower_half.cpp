// Placeholder until the stage is built.
#include "preparation/stretch_lower_half.h"

namespace talvik {
void stretchLowerHalf(DetectionWorkspace&) {}

}  // namespace talvik
