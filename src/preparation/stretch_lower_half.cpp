#include "preparation/stretch_lower_half.h"

#include <cmath>
#include <cstdint>

#include "geometry/simd_level.h"
#include "preparation/raster_sums.h"

#if TALVIK_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace talvik {

namespace {

constexpr int kFirstCell = (kRasterHeight / 2) * kRasterWidth;
constexpr double kHalfCells = static_cast<double>(kRasterSize - kFirstCell);

struct Stretch {
    double base;
    double gain;
};

// The widest range when no value lies below the mean, where the quotient
// would be infinite.
Stretch stretchOf(double mean, int darkCount) {
    double width = 255;
    if (darkCount > 0) {
        width = (kHalfCells / darkCount * 1.5 + 1) * (256 - mean);
        if (width > 255) {
            width = 255;
        }
    }
    // darkCount <= 125000 and mean <= 255 keep width >= 2.5, so the gain is
    // finite.
    return Stretch{255 - width, 255 / width};
}

int32_t stretched(int32_t cell, const Stretch& stretch) {
    const double value = static_cast<double>(cell);
    if (value < stretch.base) {
        return 0;
    }
    // The product can fall just short of 255 for the brightest value; it is
    // truncated like every other. For values 0..255 it is never negative; the
    // lower clamp only keeps other contents convertible.
    const double product = (value - stretch.base) * stretch.gain;
    if (product >= 255) {
        return 255;
    }
    if (product > 0) {
        return static_cast<int32_t>(product);
    }
    return 0;
}

// Cells below the mean: an integer lies below a double exactly when it
// lies below the double's ceiling.
int countBelow(const int32_t* raster, double mean) {
    const int64_t limit64 = static_cast<int64_t>(std::ceil(mean));
    const int32_t limit = static_cast<int32_t>(limit64);
    int count = 0;
    int i = kFirstCell;
#if TALVIK_HAVE_SSE2
    __m128i counts = _mm_setzero_si128();
    const __m128i bound = _mm_set1_epi32(limit);
    for (; i + 4 <= kRasterSize; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raster + i));
        // Each lane counts down by one (-1) per cell below.
        counts = _mm_add_epi32(counts, _mm_cmplt_epi32(v, bound));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
    count = -(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
#endif
    for (; i < kRasterSize; ++i) {
        if (raster[i] < limit) {
            ++count;
        }
    }
    return count;
}

}  // namespace

void stretchLowerHalfPlain(DetectionWorkspace& workspace) {
    int32_t* raster = workspace.intRaster;

    int64_t sum = 0;
    for (int i = kFirstCell; i < kRasterSize; ++i) {
        sum += raster[i];
    }
    const double mean = static_cast<double>(sum) / kHalfCells;

    int darkCount = 0;
    for (int i = kFirstCell; i < kRasterSize; ++i) {
        if (static_cast<double>(raster[i]) < mean) {
            ++darkCount;
        }
    }

    const Stretch stretch = stretchOf(mean, darkCount);
    for (int i = kFirstCell; i < kRasterSize; ++i) {
        raster[i] = stretched(raster[i], stretch);
    }
}

// The same stretch with vector sums and counts, and a table of the 256
// stretched bytes for the cells that hold a byte; every entry is the plain
// result for its value.
void stretchLowerHalf(DetectionWorkspace& workspace) {
    int32_t* raster = workspace.intRaster;
    const int64_t sum = sumOfRows(raster, kRasterHeight / 2, kRasterHeight);
    const double mean = static_cast<double>(sum) / kHalfCells;
    const Stretch stretch = stretchOf(mean, countBelow(raster, mean));
    int32_t table[256];
    for (int v = 0; v < 256; ++v) {
        table[v] = stretched(v, stretch);
    }
    for (int i = kFirstCell; i < kRasterSize; ++i) {
        const int32_t cell = raster[i];
        raster[i] = static_cast<uint32_t>(cell) <= 255 ? table[cell] : stretched(cell, stretch);
    }
}

}  // namespace talvik
