// Every point, line and rectangle a segmentation reports, moved by one
// change of coordinates, so that the mirror image and the overlay's
// reduction cannot miss one.
#pragma once

#include <talvik/talvik.hpp>

#include <functional>

namespace talvik::cli {

struct GeometryMap {
    std::function<Point(Point)> point;
    // A rectangle: its corners moved, and reordered if the map turns them.
    std::function<Corners(const Corners&)> corners;
    // A half width of a line.
    std::function<double(double)> length;
    // A candidate's left and right x, in place.
    std::function<void(double& left, double& right)> span;
};

void mapGeometry(Result& result, const GeometryMap& map);

}  // namespace talvik::cli
