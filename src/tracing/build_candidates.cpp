// Placeholder until the stage is built.
#include "tracing/build_candidates.h"

namespace talvik {
void buildCandidates(DetectionWorkspace&, TrackRecord*, int32_t*) {}
void findWidthMinima(const DetectionWorkspace&, TrackRecord&, int, int, int) {}

}  // namespace talvik
