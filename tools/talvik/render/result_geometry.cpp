/*
 * Rewrites the coordinates of a Result in place through the functions of one GeometryMap. Calling
 * it twice applies the map twice, and a function left empty throws std::bad_function_call when it
 * is reached, with the result already partly changed.
 */
#include "render/result_geometry.h"

namespace talvik::cli {
namespace {

Line mapped(const Line& line, const GeometryMap& map) {
    return {map.point(line.start), map.point(line.end), map.length(line.halfWidth)};
}

}  // namespace

void mapGeometry(Result& result, const GeometryMap& map) {
    result.corners = map.corners(result.corners);
    result.handAxis = mapped(result.handAxis, map);
    for (Line& line : result.fingerLines) {
        line = mapped(line, map);
    }
    for (Line& line : result.gapLines) {
        line = mapped(line, map);
    }
    for (Candidate& candidate : result.candidates) {
        candidate.axis = mapped(candidate.axis, map);
        // Both ends go in one call, because a mirroring map has to exchange them as well as move
        // them.
        map.span(candidate.leftX, candidate.rightX);
    }
    for (Finger& finger : result.fingers) {
        finger.tip = map.point(finger.tip);
        finger.base = map.point(finger.base);
        finger.axis = mapped(finger.axis, map);
        finger.box = map.corners(finger.box);
        for (Point& crease : finger.creases) {
            crease = map.point(crease);
        }
        for (Phalanx& phalanx : finger.phalanges) {
            phalanx.segment = mapped(phalanx.segment, map);
            phalanx.box = map.corners(phalanx.box);
        }
    }
}

}  // namespace talvik::cli
