// Placeholder until the stage is built.
#include "tracing/binarize_with_growth.h"

namespace talvik {
void binarizeWithGrowth(DetectionWorkspace&) {}
void darkenFingerBand(int, int, DetectionWorkspace&) {}

}  // namespace talvik
