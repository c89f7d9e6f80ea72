/*
 * Shrinks a grey image by a whole factor and moves its segmentation onto the smaller grid. The
 * factor is chosen from the size alone, then passed in by the caller. Blocks are averaged one row
 * of blocks at a time, after which a copy of the result goes through mapGeometry with callbacks
 * for each kind of coordinate.
 */
#include "render/overlay_reduction.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/result_geometry.h"

namespace talvik::cli {
namespace {

// A pixel centre x of the image is at (x + 0.5) / factor - 0.5 in the
// reduced one.
Point reduced(Point p, double factor) {
    // With factor 2, centres 0 and 1 land on -0.25 and 0.25, either side of reduced pixel 0.
    return {(p.x + 0.5) / factor - 0.5, (p.y + 0.5) / factor - 0.5};
}

}  // namespace


int overlayReduction(int width, int height) {
    const auto w = static_cast<uint64_t>(std::max(width, 1));
    const auto h = static_cast<uint64_t>(std::max(height, 1));
    uint64_t factor = 1;
    // Sides round up as in reduceForOverlay, so partial edge blocks count: 10000 x 10000 gives
    // 25000000 at 2, too many, and 3334 x 3334 at 3.
    while (((w + factor - 1) / factor) * ((h + factor - 1) / factor) > kMaxOverlayPixels) {
        ++factor;
    }
    return static_cast<int>(factor);
}

ReducedOverlay reduceForOverlay(const uint8_t* grey, int width, int height, const Result& result,
                                int factor) {
    ReducedOverlay out;
    out.width = (width + factor - 1) / factor;
    out.height = (height + factor - 1) / factor;
    out.grey.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    std::vector<uint32_t> sums(static_cast<size_t>(out.width));
    for (int by = 0; by < out.height; ++by) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = by * factor;
        const int y1 = std::min(height, y0 + factor);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = grey + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                sums[static_cast<size_t>(x / factor)] += row[x];
            }
        }
        uint8_t* target = out.grey.data() + static_cast<size_t>(by) * out.width;
        for (int bx = 0; bx < out.width; ++bx) {
            const uint32_t columns = static_cast<uint32_t>(std::min(width, (bx + 1) * factor) - bx * factor);
            const uint32_t count = columns * static_cast<uint32_t>(y1 - y0);
            // Adding count / 2 rounds to nearest; count is at least 1, since the rounded-up size
            // leaves no block empty.
            target[bx] = static_cast<uint8_t>((sums[static_cast<size_t>(bx)] + count / 2) / count);
        }
    }
    const double f = factor;
    out.result = result;
    out.result.palm.pixels = std::vector<uint8_t>();
    GeometryMap map;
    map.point = [f](Point p) { return reduced(p, f); };
    map.corners = [f](const Corners& c) {
        Corners moved;
        for (int i = 0; i < 4; ++i) {
            moved.points[i] = reduced(c.points[i], f);
        }
        return moved;
    };
    // Lengths are differences, so the half-pixel shift cancels.
    map.length = [f](double length) { return length / f; };
    map.span = [f](double& left, double& right) {
        left = (left + 0.5) / f - 0.5;
        right = (right + 0.5) / f - 0.5;
    };
    mapGeometry(out.result, map);
    return out;
}

}  // namespace talvik::cli
