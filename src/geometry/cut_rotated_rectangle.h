// Cutting a rotated rectangle out of an image and turning it upright.
#pragma once

#include <cstdint>

#include "core/outcome.h"
#include "geometry/geometry_kernels.h"

namespace talvik {

struct CornerPoint {
    double x;
    double y;
};

// Samples the image along the rotation and scale that take the output
// diagonal (0, 0)-(lastCol, lastRow) onto (x0, y0)-(x3, y3), through the
// table's cut kernel. Samples outside the image are 255, and so is every
// pixel when the output diagonal has length 0. CutFailed only for a null
// image or output, or a side above 2^24 (rows and columns are counted in
// floats).
Outcome cutRotatedRectangle(const GeometryKernels& kernels, uint8_t* out, int W,
                            const uint8_t* image, int H, int outW, int outH, int x0, int y0,
                            int x3, int y3, int lastCol, int lastRow);

// The cut-out size of a rectangle from its corners c0 (top-left), c1
// (top-right) and c2 (bottom-left); c3 (bottom-right) is only checked.
// BadRectangle when a side rounds below one pixel, a corner is not finite
// or does not truncate to an int, a side exceeds 2^24 pixels (the cut counts
// its rows and columns in floats) or the block would exceed INT_MAX bytes.
Outcome rectangleOutputSize(CornerPoint c0, CornerPoint c1, CornerPoint c2,
                            CornerPoint c3, int* outW, int* outH);

// Checks that the corners form a rectangle, sizes and cuts it. The new block
// is stored through cutOut (with a null cutOut only the size is computed) and
// its size through outWidth and outHeight where non-null; BadRectangle,
// NoMemory (no room for the block) or CutFailed (a null image).
Outcome extractRectangle(const GeometryKernels& kernels, const uint8_t* image, int W, int H,
                         uint8_t** cutOut, int* outWidth, int* outHeight, CornerPoint c0,
                         CornerPoint c1, CornerPoint c2, CornerPoint c3);

}  // namespace talvik
