#include "geometry/cut_rotated_rectangle.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "geometry/cut_rotated_rectangle_kernels.h"

namespace talvik {
namespace {

// True when truncating v toward zero gives a value inside the int range.
bool truncatesToInt(double v) {
    return v > -2147483649.0 && v < 2147483648.0;
}

bool cornerTruncatesToInt(CornerPoint c) {
    return truncatesToInt(c.x) && truncatesToInt(c.y);
}

double squared(double v) { return v * v; }

double squaredDistance(CornerPoint a, CornerPoint b) {
    return squared(b.x - a.x) + squared(b.y - a.y);
}

// Both ratio bounds are inclusive; a NaN ratio fails.
bool withinTolerance(double ratio) { return ratio >= 0.95 && ratio <= 1.05; }

// The cut-out length of the edge from a to b, rounded to whole pixels.
double roundedEdgeLength(CornerPoint a, CornerPoint b) {
    return std::trunc(
        std::sqrt(squared(b.x - a.x + 1) + squared(b.y - a.y + 1)) + 0.5);
}

CutMapping mappingOf(int W, int H, int x0, int y0, int x3, int y3, int lastCol,
                     int lastRow) {
    const float dxs = static_cast<float>(static_cast<double>(x3) - static_cast<double>(x0));
    const float dys = static_cast<float>(static_cast<double>(y3) - static_cast<double>(y0));
    const float dxd = static_cast<float>(lastCol);
    const float dyd = static_cast<float>(lastRow);
    const double outputDiagonal =
        std::sqrt(static_cast<double>(dxd) * dxd + static_cast<double>(dyd) * dyd);

    // An output diagonal of length 0 (a single pixel) fixes no scale: the
    // scale would be a division by zero and every sample position not a
    // number, so every pixel is the outside value.
    CutMapping mapping{outputDiagonal > 0.0 && W > 0 && H > 0, 0.0f, 0.0f, 0.0, 0.0};
    if (mapping.mapped) {
        const float s = static_cast<float>(
            std::sqrt(static_cast<double>(dxs) * dxs + static_cast<double>(dys) * dys) /
            outputDiagonal);
        const float aS = static_cast<float>(
            std::atan2(static_cast<double>(dys), static_cast<double>(dxs)));
        const float aD = static_cast<float>(
            std::atan2(static_cast<double>(dyd), static_cast<double>(dxd)));
        const float rot = static_cast<float>(static_cast<double>(aS) - static_cast<double>(aD));
        mapping.cs = static_cast<float>(std::cos(static_cast<double>(rot)) * s);
        mapping.sn = static_cast<float>(std::sin(static_cast<double>(rot)) * s);
    }
    mapping.ox = x0;
    mapping.oy = y0;
    return mapping;
}

// The vector paths index the image with 32-bit offsets and compare positions
// with the sizes as floats.
bool vectorPathFits(int W, int H) {
    return W >= 2 && H >= 2 && W <= kMaxSide && H <= kMaxSide &&
           static_cast<int64_t>(W) * H <= 2147483647;
}

}  // namespace

// One sample position after the other, as the cut is defined.
void cutRowsReference(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                      const CutMapping& m) {
    const float rows = static_cast<float>(outH);
    const float cols = static_cast<float>(outW);
    uint8_t* pixel = out;
    for (float i = 0.0f; i < rows; i += 1.0f) {
        for (float j = 0.0f; j < cols; j += 1.0f) {
            if (!m.mapped) {
                *pixel++ = kOutside;
                continue;
            }
            const double dj = j;
            const double di = i;
            const float sx = static_cast<float>(m.ox + dj * m.cs - di * m.sn);
            const float sy = static_cast<float>(m.oy + dj * m.sn + di * m.cs);
            *pixel++ = samplePixel(image, W, H, sx, sy);
        }
    }
}

Outcome cutRotatedRectangle(const GeometryKernels& kernels, uint8_t* out, int W,
                            const uint8_t* image, int H, int outW, int outH, int x0, int y0,
                            int x3, int y3, int lastCol, int lastRow) {
    if (image == nullptr || out == nullptr) {
        return Outcome::CutFailed;
    }
    if (outW > kMaxSide || outH > kMaxSide) {
        return Outcome::CutFailed;
    }
    const CutMapping mapping = mappingOf(W, H, x0, y0, x3, y3, lastCol, lastRow);
    // The level kernels need a mapping and an image that 32-bit offsets
    // index; anything else is cut by the reference kernel.
    if (mapping.mapped && vectorPathFits(W, H)) {
        kernels.cutRows(out, W, image, H, outW, outH, mapping);
    } else {
        cutRowsReference(out, W, image, H, outW, outH, mapping);
    }
    return Outcome::Ok;
}

Outcome rectangleOutputSize(CornerPoint c0, CornerPoint c1, CornerPoint c2,
                            CornerPoint c3, int* outW, int* outH) {
    if (!cornerTruncatesToInt(c0) || !cornerTruncatesToInt(c1) ||
        !cornerTruncatesToInt(c2) || !cornerTruncatesToInt(c3)) {
        return Outcome::BadRectangle;
    }
    const double width = roundedEdgeLength(c0, c1);
    const double height = roundedEdgeLength(c0, c2);
    if (!(width >= 1.0) || !(height >= 1.0)) {
        return Outcome::BadRectangle;
    }
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxBlockBytes) {
        return Outcome::BadRectangle;
    }
    if (outW != nullptr) {
        *outW = static_cast<int>(width);
    }
    if (outH != nullptr) {
        *outH = static_cast<int>(height);
    }
    return Outcome::Ok;
}

Outcome extractRectangle(const GeometryKernels& kernels, const uint8_t* image, int W, int H,
                         uint8_t** cutOut, int* outWidth, int* outHeight, CornerPoint c0,
                         CornerPoint c1, CornerPoint c2, CornerPoint c3) {
    // A side parallel to the y axis leaves nothing to divide by below.
    const double p3 = (c3.x - c1.x) * (c3.x - c2.x);
    if (p3 == 0) {
        return Outcome::BadRectangle;
    }
    const double p0 = (c0.x - c1.x) * (c0.x - c2.x);
    if (p0 == 0) {
        return Outcome::BadRectangle;
    }
    // At a right angle the products of the y and of the x differences are
    // equal and opposite.
    const double angle3 = std::fabs((c3.y - c1.y) * (c3.y - c2.y) / p3);
    const double angle0 = std::fabs((c0.y - c1.y) * (c0.y - c2.y) / p0);
    if (!withinTolerance(angle3) || !withinTolerance(angle0)) {
        return Outcome::BadRectangle;
    }
    const double top = squaredDistance(c0, c1);
    const double left = squaredDistance(c0, c2);
    if (top == 0 || squaredDistance(c1, c3) == 0) {
        return Outcome::BadRectangle;
    }
    if (!withinTolerance(squaredDistance(c2, c3) / top) ||
        !withinTolerance(left / squaredDistance(c1, c3))) {
        return Outcome::BadRectangle;
    }

    int outW = 0;
    int outH = 0;
    const Outcome sized = rectangleOutputSize(c0, c1, c2, c3, &outW, &outH);
    if (sized != Outcome::Ok) {
        return sized;
    }

    if (cutOut != nullptr) {
        auto* block = static_cast<uint8_t*>(
            std::malloc(static_cast<size_t>(outW) * static_cast<size_t>(outH)));
        *cutOut = block;
        if (block == nullptr) {
            return Outcome::NoMemory;
        }
        // rectangleOutputSize accepted the corners, so they truncate to ints.
        const Outcome cut = cutRotatedRectangle(
            kernels, block, W, image, H, outW, outH, static_cast<int>(c0.x), static_cast<int>(c0.y),
            static_cast<int>(c3.x), static_cast<int>(c3.y), outW - 1, outH - 1);
        if (cut != Outcome::Ok) {
            std::free(block);
            *cutOut = nullptr;
            return cut;
        }
    }
    if (outWidth != nullptr) {
        *outWidth = outW;
    }
    if (outHeight != nullptr) {
        *outHeight = outH;
    }
    return Outcome::Ok;
}

}  // namespace talvik
