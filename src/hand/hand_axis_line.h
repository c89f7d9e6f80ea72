// The hand axis as a segment whose normal form is always finite.
#pragma once

#include "core/line_segment.h"

namespace talvik {

// buildLineSegment of the two points; when they coincide the normal form is
// that of a vertical line through them (a = 1, b = 0, c = -x1), so the box
// about the axis has finite corners and no NaN reaches the cut-out sizing.
void buildHandAxisLine(double x1, double y1, double x2, double y2,
                       double halfWidth, LineSegment& axis);

}  // namespace talvik
