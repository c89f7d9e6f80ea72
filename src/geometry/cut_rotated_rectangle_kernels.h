// The kernels of the rotated-rectangle cut, and what they share.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geometry/geometry_kernels.h"

namespace talvik {

// The reference kernel and the kernels of each level (GeometryKernels::cutRows).
void cutRowsReference(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                      const CutMapping& mapping);
void cutRowsSse2(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                 const CutMapping& mapping);
void cutRowsAvx2(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                 const CutMapping& mapping);
void cutRowsAvx512(uint8_t* out, int W, const uint8_t* image, int H, int outW, int outH,
                   const CutMapping& mapping);

// Internal linkage: each file, compiled for its own level, keeps its own copy.
namespace {

// The cut counts rows and columns in floats, which count exactly only up to
// 2^24.
constexpr int kMaxSide = 1 << 24;
constexpr double kMaxBlockBytes = 2147483647.0;
constexpr uint8_t kOutside = 255;

// Bilinear value of the input at (sx, sy), or the outside value. The position
// is tested before it is truncated, so that a position beyond the int range
// (or not a number) is never converted.
inline uint8_t samplePixel(const uint8_t* image, int W, int H, float sx, float sy) {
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

// The vector paths take a block of output columns at a time. Within a row,
// x0 + j cs - i sn is (x0 + j cs) - i sn, left to right, so the first sum is
// a property of the column and is kept in a table; the row adds its own term.
// Four neighbours are read without the border rules of samplePixel only when
// every sample of a group lies inside, at least one column left of the last
// column and one row above the last row; any other group is sampled pixel by
// pixel like the reference kernel. A fraction fx = float(x - trunc(x)) is the exact
// fractional part of the float x, which the float subtraction x - trunc(x)
// gives exactly as well.
constexpr int kCutBlock = 1024;

inline void fillColumnTables(const CutMapping& m, int firstColumn, int count, double* colX,
                      double* colY) {
    for (int k = 0; k < count; ++k) {
        const double dj = static_cast<double>(firstColumn + k);
        colX[k] = m.ox + dj * m.cs;
        colY[k] = m.oy + dj * m.sn;
    }
}

// Where the samples of a row D rows further down the cut begin, relative
// to this row's: the rows of a cut are (-sn, cs) apart in the image, so a
// group D rows ahead reads about (-D sn, D cs) pixels from where it reads now.
// Along a row, the groups of eight whose first samples are asked for lie
// groupsApart groups apart (at most four: 32 samples, half a line of 64
// bytes on an upright cut). The groups in between start a few image rows
// further down, on about the same columns, where the asking group reads a
// few output rows later: their lines were asked for that many rows earlier,
// still ahead of use while it is at most half the distance ahead.
struct PrefetchStep {
    int64_t offset;  // the image offset, in bytes, of that step
    int64_t last;    // the last offset of the image's bytes
    int64_t width;
    int groupsApart;
};

inline PrefetchStep prefetchStep(const CutMapping& m, int W, int H, int rowsAhead) {
    const double dx = -static_cast<double>(rowsAhead) * static_cast<double>(m.sn);
    const double dy = static_cast<double>(rowsAhead) * static_cast<double>(m.cs);
    const int64_t stepX = static_cast<int64_t>(dx < 0.0 ? dx - 0.5 : dx + 0.5);
    const int64_t stepY = static_cast<int64_t>(dy < 0.0 ? dy - 0.5 : dy + 0.5);
    // A group starts 8 |sn| image rows below the one before it.
    const double rowsPerGroup = 8.0 * std::fabs(static_cast<double>(m.sn));
    const double halfAhead = 0.5 * rowsAhead;
    const int groupsApart = 3.0 * rowsPerGroup <= halfAhead ? 4
                            : rowsPerGroup <= halfAhead     ? 2
                                                            : 1;
    return {stepY * W + stepX, static_cast<int64_t>(W) * H - 1, W, groupsApart};
}

// Asks for the two image rows a group will read rowsAhead rows later, from
// the pixel (xi, yi) its first sample reads now. A hint only: the bytes are
// unchanged, and the offset is held inside the image (a position outside it,
// even one beyond the int range, gives some offset in it) so that no pointer
// leaves the image.
inline void prefetchAhead(const uint8_t* image, const PrefetchStep& step, int32_t xi,
                          int32_t yi) {
    int64_t at = static_cast<int64_t>(yi) * step.width + xi + step.offset;
    at = at < 0 ? 0 : (at > step.last ? step.last : at);
    const int64_t below = at + step.width > step.last ? step.last : at + step.width;
    __builtin_prefetch(image + at, 0, 3);
    __builtin_prefetch(image + below, 0, 3);
}

// Asks to own the `count` output bytes of a row some rows below this one
// before they are written: a cut-out larger than the caches would otherwise
// wait on each of its lines being read in for the first store to it.
inline void prefetchOutputRow(uint8_t* later, int count) {
    for (int k = 0; k < count; k += 64) {
        __builtin_prefetch(later + k, 1, 3);
    }
}

}  // namespace

}  // namespace talvik
