// A rotated rectangle about a segment: the record of the hand rectangle,
// the finger boxes and the phalanx boxes.
#pragma once

#include "core/line_segment.h"

namespace talvik {

struct BoxPoint {
    double x;
    double y;
};

// For an axis running downward with a positive normal x component, corner 0
// is the top-left, 1 the top-right, 2 the bottom-left, 3 the bottom-right.
struct OrientedBox {
    BoxPoint corners[4];
    BoxPoint centre;
    BoxPoint axisStart;  // the axis endpoint with the smaller y
    BoxPoint axisEnd;
    double halfWidth;
};

// The box whose long sides lie segment.halfWidth from the segment.
void boxAboutSegment(const LineSegment& segment, OrientedBox& box);

}  // namespace talvik
