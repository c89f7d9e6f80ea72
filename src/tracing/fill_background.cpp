// Placeholder until the stage is built.
#include "tracing/fill_background.h"

namespace talvik {
void fillBackground(DetectionWorkspace&) {}

}  // namespace talvik
