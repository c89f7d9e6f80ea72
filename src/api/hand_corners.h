// The point order in which rectangles cross the boundary: HandCorners point
// 0 is box corner 3 (bottom-right), 1 is corner 2, 2 is corner 0 (top-left),
// 3 is corner 1.
#pragma once

#include <talvik/talvik.h>

#include "geometry/cut_rotated_rectangle.h"
#include "hand/oriented_box.h"

namespace talvik {

inline HandCorners handCornersOf(const OrientedBox& box) {
    HandCorners corners;
    corners.x0 = box.corners[3].x;
    corners.y0 = box.corners[3].y;
    corners.x1 = box.corners[2].x;
    corners.y1 = box.corners[2].y;
    corners.x2 = box.corners[0].x;
    corners.y2 = box.corners[0].y;
    corners.x3 = box.corners[1].x;
    corners.y3 = box.corners[1].y;
    return corners;
}

// Box corners 0 to 3 of a HandCorners record.
struct BoxCorners {
    CornerPoint c0, c1, c2, c3;
};

inline BoxCorners boxCornersOf(const HandCorners& corners) {
    return {{corners.x2, corners.y2},
            {corners.x3, corners.y3},
            {corners.x1, corners.y1},
            {corners.x0, corners.y0}};
}

}  // namespace talvik
