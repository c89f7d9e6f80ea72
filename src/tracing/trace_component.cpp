// Placeholder until the stage is built.
#include "tracing/trace_component.h"

namespace talvik {
void traceComponent(int, int, DetectionWorkspace&) {}
void scanCandidates(DetectionWorkspace&, TrackRecord*, int32_t*) {}

}  // namespace talvik
