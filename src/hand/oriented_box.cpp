/*
 * Derives a box's corners by stepping from both segment ends along the normal (a, b), scaled by
 * the half-width.
 */
#include "hand/oriented_box.h"

namespace talvik {

void boxAboutSegment(const LineSegment& segment, OrientedBox& box) {
    const double hw = segment.halfWidth;
    const double ha = segment.a * hw;
    const double hb = segment.b * hw;
    box.corners[0] = {segment.x1 - ha, segment.y1 - hb};
    box.corners[1] = {segment.x1 + ha, segment.y1 + hb};
    box.corners[2] = {segment.x2 - ha, segment.y2 - hb};
    box.corners[3] = {segment.x2 + ha, segment.y2 + hb};
    // Corners 0 and 3 are diagonally opposite, so their midpoint is the centre.
    box.centre = {(box.corners[3].x + box.corners[0].x) * 0.5,
                  (box.corners[3].y + box.corners[0].y) * 0.5};
    box.axisStart = {segment.x1, segment.y1};
    box.axisEnd = {segment.x2, segment.y2};
    box.halfWidth = hw;
}

}  // namespace talvik
