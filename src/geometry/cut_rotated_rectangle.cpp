#include "geometry/cut_rotated_rectangle.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace talvik {
namespace {

// The cut counts rows and columns in floats, which count exactly only up to
// 2^24.
constexpr int kMaxSide = 1 << 24;
constexpr double kMaxBlockBytes = 2147483647.0;
constexpr uint8_t kOutside = 255;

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

// Bilinear value of the input at (sx, sy), or the outside value. The position
// is tested before it is truncated, so that a position beyond the int range
// (or not a number) is never converted.
uint8_t samplePixel(const uint8_t* image, int W, int H, float sx, float sy) {
    const double x = sx;
    const double y = sy;
    // trunc(x) lies in 0 ... W - 1 exactly when -1 < x < W.
    if (!(x > -1.0 && x < W && y > -1.0 && y < H)) {
        return kOutside;
    }
    const int xi = static_cast<int>(sx);
    const int yi = static_cast<int>(sy);
    // Samples just left of column 0 or above row 0 keep their negative
    // fraction.
    const float fx = static_cast<float>(x - xi);
    const float fy = static_cast<float>(y - yi);
    const int xr = xi == W - 1 ? xi : xi + 1;
    const int yb = yi == H - 1 ? yi : yi + 1;
    const uint8_t* row = image + static_cast<size_t>(yi) * static_cast<size_t>(W);
    const uint8_t* below = image + static_cast<size_t>(yb) * static_cast<size_t>(W);
    const double q = row[xi];
    const double r = row[xr];
    const double t = below[xi];
    const double u = below[xr];
    const double gx = 1.0 - static_cast<double>(fx);
    const double gy = 1.0 - static_cast<double>(fy);
    const double value = gy * (gx * q + static_cast<double>(fx) * r) +
                         static_cast<double>(fy) * (gx * t + static_cast<double>(fx) * u) +
                         0.5;
    // A negative fraction extrapolates and can leave the byte range: clamp
    // rather than wrap, so that a white border does not turn grey.
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 255.0) {
        return 255;
    }
    return static_cast<uint8_t>(static_cast<int>(value));
}

}  // namespace

bool cutRotatedRectangle(uint8_t* out, int W, const uint8_t* image, int H,
                         int outW, int outH, int x0, int y0, int x3, int y3,
                         int lastCol, int lastRow) {
    if (image == nullptr || out == nullptr) {
        return false;
    }
    if (outW > kMaxSide || outH > kMaxSide) {
        return false;
    }

    const float dxs = static_cast<float>(static_cast<double>(x3) - static_cast<double>(x0));
    const float dys = static_cast<float>(static_cast<double>(y3) - static_cast<double>(y0));
    const float dxd = static_cast<float>(lastCol);
    const float dyd = static_cast<float>(lastRow);
    const double outputDiagonal =
        std::sqrt(static_cast<double>(dxd) * dxd + static_cast<double>(dyd) * dyd);

    // An output diagonal of length 0 (a single pixel) fixes no scale: the
    // scale would be a division by zero and every sample position not a
    // number, so every pixel is the outside value.
    const bool mapped = outputDiagonal > 0.0 && W > 0 && H > 0;
    float cs = 0.0f;
    float sn = 0.0f;
    if (mapped) {
        const float s = static_cast<float>(
            std::sqrt(static_cast<double>(dxs) * dxs + static_cast<double>(dys) * dys) /
            outputDiagonal);
        const float aS = static_cast<float>(
            std::atan2(static_cast<double>(dys), static_cast<double>(dxs)));
        const float aD = static_cast<float>(
            std::atan2(static_cast<double>(dyd), static_cast<double>(dxd)));
        const float rot = static_cast<float>(static_cast<double>(aS) - static_cast<double>(aD));
        cs = static_cast<float>(std::cos(static_cast<double>(rot)) * s);
        sn = static_cast<float>(std::sin(static_cast<double>(rot)) * s);
    }

    const double ox = x0;
    const double oy = y0;
    const float rows = static_cast<float>(outH);
    const float cols = static_cast<float>(outW);
    uint8_t* pixel = out;
    for (float i = 0.0f; i < rows; i += 1.0f) {
        for (float j = 0.0f; j < cols; j += 1.0f) {
            if (!mapped) {
                *pixel++ = kOutside;
                continue;
            }
            const double dj = j;
            const double di = i;
            const float sx = static_cast<float>(ox + dj * cs - di * sn);
            const float sy = static_cast<float>(oy + dj * sn + di * cs);
            *pixel++ = samplePixel(image, W, H, sx, sy);
        }
    }
    return true;
}

int rectangleOutputSize(CornerPoint c0, CornerPoint c1, CornerPoint c2,
                        CornerPoint c3, int* outW, int* outH) {
    if (!cornerTruncatesToInt(c0) || !cornerTruncatesToInt(c1) ||
        !cornerTruncatesToInt(c2) || !cornerTruncatesToInt(c3)) {
        return kBadRectangle;
    }
    const double width = roundedEdgeLength(c0, c1);
    const double height = roundedEdgeLength(c0, c2);
    if (!(width >= 1.0) || !(height >= 1.0)) {
        return kBadRectangle;
    }
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxBlockBytes) {
        return kBadRectangle;
    }
    if (outW != nullptr) {
        *outW = static_cast<int>(width);
    }
    if (outH != nullptr) {
        *outH = static_cast<int>(height);
    }
    return 0;
}

int extractRectangle(const uint8_t* image, int W, int H, uint8_t** cutOut,
                     int* outWidth, int* outHeight, CornerPoint c0,
                     CornerPoint c1, CornerPoint c2, CornerPoint c3) {
    // A side parallel to the y axis leaves nothing to divide by below.
    const double p3 = (c3.x - c1.x) * (c3.x - c2.x);
    if (p3 == 0) {
        return kBadRectangle;
    }
    const double p0 = (c0.x - c1.x) * (c0.x - c2.x);
    if (p0 == 0) {
        return kBadRectangle;
    }
    // At a right angle the products of the y and of the x differences are
    // equal and opposite.
    const double angle3 = std::fabs((c3.y - c1.y) * (c3.y - c2.y) / p3);
    const double angle0 = std::fabs((c0.y - c1.y) * (c0.y - c2.y) / p0);
    if (!withinTolerance(angle3) || !withinTolerance(angle0)) {
        return kBadRectangle;
    }
    const double top = squaredDistance(c0, c1);
    const double left = squaredDistance(c0, c2);
    if (top == 0 || squaredDistance(c1, c3) == 0) {
        return kBadRectangle;
    }
    if (!withinTolerance(squaredDistance(c2, c3) / top) ||
        !withinTolerance(left / squaredDistance(c1, c3))) {
        return kBadRectangle;
    }

    int outW = 0;
    int outH = 0;
    const int sized = rectangleOutputSize(c0, c1, c2, c3, &outW, &outH);
    if (sized != 0) {
        return sized;
    }

    if (cutOut != nullptr) {
        auto* block = static_cast<uint8_t*>(
            std::malloc(static_cast<size_t>(outW) * static_cast<size_t>(outH)));
        *cutOut = block;
        // rectangleOutputSize accepted the corners, so they truncate to ints.
        if (block == nullptr ||
            !cutRotatedRectangle(block, W, image, H, outW, outH,
                                 static_cast<int>(c0.x), static_cast<int>(c0.y),
                                 static_cast<int>(c3.x), static_cast<int>(c3.y),
                                 outW - 1, outH - 1)) {
            std::free(block);
            *cutOut = nullptr;
            return kCutFailed;
        }
    }
    if (outWidth != nullptr) {
        *outWidth = outW;
    }
    if (outHeight != nullptr) {
        *outHeight = outH;
    }
    return 0;
}

}  // namespace talvik
