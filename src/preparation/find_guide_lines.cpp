// Placeholder until the stage is built.
#include "preparation/find_guide_lines.h"

namespace talvik {

int findGuideLines(DetectionWorkspace&, TrackRecord*, LineSegment*, const LineSegment*, int32_t* countOut, int) { *countOut = 0; return 0; }
double scoreLine(int, int, const DetectionWorkspace&, int) { return 0; }
void clearLine(int, int, DetectionWorkspace&) {}

}  // namespace talvik
