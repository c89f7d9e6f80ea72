/*
 * Fills the axis through buildLineSegment, then overwrites only the normal form if the length came
 * out zero.
 */
#include "hand/hand_axis_line.h"

namespace talvik {

void buildHandAxisLine(double x1, double y1, double x2, double y2,
                       double halfWidth, LineSegment& axis) {
    buildLineSegment(x1, y1, x2, y2, halfWidth, axis);
    if (axis.length == 0) {
        axis.a = 1;
        axis.b = 0;
        axis.c = -axis.x1;
    }
}

}  // namespace talvik
