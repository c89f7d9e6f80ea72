// The kernels of the scaling into the work raster, and what they share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvik {

// The reference kernel and the kernels of each level (GeometryKernels::resample).
void resampleReference(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                       int outStride, int DW, int DH);
void resampleSse2(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                  int outStride, int DW, int DH);
void resampleAvx2(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                  int outStride, int DW, int DH);
void resampleAvx512(const uint8_t* region, int stride, int RW, int RH, uint8_t* out,
                  int outStride, int DW, int DH);

// Internal linkage: each file, compiled for its own level, keeps its own copy.
namespace {

// The clamped position of sampleBilinear along one axis: the pixel, its
// neighbour toward the end (itself on a raster one pixel long) and the
// fraction.
struct AxisSample {
    int first;
    int second;
    double fraction;
};

inline AxisSample axisSample(double position, int length) {
    // Written so that a NaN position also lands on the first pixel.
    if (!(position >= 0)) {
        position = 0;
    }
    if (position >= length - 1) {
        position = length - 1.00000001;
    }
    const int first = static_cast<int>(position);
    return AxisSample{first, first + 1 < length ? first + 1 : first, position - first};
}

// The vector paths keep the positions of a block of output columns in
// tables, the same for every row, and evaluate sampleBilinear's sums in the
// same order. Every value lies in 0 ... 255 (each sum moves between two of
// the pixels), so floor is truncation.
constexpr int kResampleBlock = 512;

struct ColumnTables {
    int first[kResampleBlock];
    int second[kResampleBlock];
    alignas(32) double fraction[kResampleBlock];
};

inline void fillColumnTables(ColumnTables& tables, int firstColumn, int count, double stepX,
                      int RW) {
    for (int k = 0; k < count; ++k) {
        const AxisSample sample = axisSample((firstColumn + k) * stepX, RW);
        tables.first[k] = sample.first;
        tables.second[k] = sample.second;
        tables.fraction[k] = sample.fraction;
    }
}

}  // namespace

}  // namespace talvik
