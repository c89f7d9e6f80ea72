// Placeholder until the stage is built.
#include "tracing/finalize_candidates.h"

namespace talvik {

void assignFingerSlots(int32_t*, TrackRecord*, const DetectionWorkspace&, const TrackRecord*, const TrackRecord*) {}
void filterCandidates(TrackRecord*, const DetectionWorkspace&, int32_t*) {}
void mergeCandidates(const DetectionWorkspace&, TrackRecord*, int32_t*) {}

}  // namespace talvik
