// Placeholder until the stage is built.
#include "tracing/clean_runs.h"

namespace talvik {
void removeShortDarkRuns(DetectionWorkspace&) {}
void refineRowEdges(DetectionWorkspace&) {}

}  // namespace talvik
